// The control bar in the host's window, read back from grabs of the whole top-level window: the
// picture window's frame code says which picture is on screen, and the bar below it must show
// that picture's time and number, the state and the speed in the bar's font (the test renders
// the text it expects with Xft, as the user would read it, and compares the pixels), and a seek
// bar filled to the same place. A press or a drag on the seek bar (events sent to the bar's
// window, as the X server delivers them to the host that selects them) seeks exactly there. In
// full screen the bar hides, a pointer move shows it for a while, and Escape brings the window
// back with its bar while the host runs on.
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/ControlBar.h"
#include "rtl/ClockText.h"
#include "rtl/Format.h"
#include "tests/e2e/HostRun.h"

namespace {

using TClock = std::chrono::steady_clock;
constexpr int kWidth = 480;
constexpr int kHeight = 270;
constexpr int64_t kFrameMicroseconds = 1000000 / e2e::kClipRate;
constexpr const char* kLength = "0:04.000";  // the clips' length as the bar shows it

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// One grab of the host's top-level window: the picture window's frame code and the bar's rows.
struct TGrab {
  bool Valid = false;
  bool BarShown = false;
  int FrameWidth = 0, FrameHeight = 0, PictureHeight = 0;
  framecode::TReading Picture;
  std::vector<uint32_t> Bar;  // the bar's pixels, RGB, rows top-down, FrameWidth a row
  uint32_t BarPixel(int x, int y) const { return Bar[static_cast<size_t>(y) * FrameWidth + x]; }
};

bool Near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
        24)
      return false;
  return true;
}

std::vector<uint32_t> Rows(XImage* image, int top, int height) {
  std::vector<uint32_t> pixels;
  for (int y = top; y < top + height; ++y)
    for (int x = 0; x < image->width; ++x)
      pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
  return pixels;
}

// The host's windows as the test sees them, and the bar's text as the test expects it drawn.
class TBarView {
 public:
  // One connection and one font for the whole test process, left open until it ends: Xft keeps
  // what it learnt of a display by its address, and a connection opened again at the same
  // address after a close may wait forever for a reply Xft thinks it needs.
  TBarView() {
    static Display* const display = XOpenDisplay(nullptr);
    static XftFont* const font =
        display ? XftFontOpenName(display, DefaultScreen(display), kBarFont) : nullptr;
    FDisplay = display;
    FFont = font;
    if (FDisplay) XSetErrorHandler(IgnoreXError);
  }
  ~TBarView() {
    if (FFrame) XCompositeUnredirectWindow(FDisplay, FFrame, CompositeRedirectAutomatic);
    if (FDisplay) XSync(FDisplay, False);
  }
  bool Ready() const { return FDisplay && FFont; }
  Display* Connection() const { return FDisplay; }
  Window Picture() const { return FPicture; }
  Window Bar() const { return FBar; }
  Window Frame() const { return FFrame; }

  // Takes the host's windows from its report's "window=ID" (the picture window): the top-level
  // is its parent, the bar the other child. The top-level's picture is kept off screen, so that a
  // grab reads its own pixels while other tests' windows overlap it.
  bool Follow(const e2e::TReportLine& report) {
    if (report.Key != "window") return false;
    FPicture = std::stoul(report.Value);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(FDisplay, FPicture, &root, &parent, &children, &count) && children)
      XFree(children);
    FFrame = parent;
    if (XQueryTree(FDisplay, FFrame, &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i)
        if (children[i] != FPicture) FBar = children[i];
      if (children) XFree(children);
    }
    XCompositeRedirectWindow(FDisplay, FFrame, CompositeRedirectAutomatic);
    XSync(FDisplay, False);
    return true;
  }

  TGrab Grab() const {
    TGrab grab;
    XWindowAttributes frame{}, picture{}, bar{};
    if (!XGetWindowAttributes(FDisplay, FFrame, &frame) ||
        !XGetWindowAttributes(FDisplay, FPicture, &picture) ||
        !XGetWindowAttributes(FDisplay, FBar, &bar))
      return grab;
    XImage* image = XGetImage(FDisplay, FFrame, 0, 0, static_cast<unsigned>(frame.width),
                              static_cast<unsigned>(frame.height), AllPlanes, ZPixmap);
    if (!image) return grab;
    grab.Valid = true;
    grab.FrameWidth = frame.width;
    grab.FrameHeight = frame.height;
    grab.PictureHeight = picture.height;
    grab.BarShown = bar.map_state == IsViewable;
    const int saved = image->height;
    image->height = std::min(picture.height, saved);  // the picture window's rows only
    grab.Picture = framecode::ReadFrameCode(*image);
    image->height = saved;
    if (grab.BarShown && bar.y + kBarHeight <= frame.height)
      grab.Bar = Rows(image, bar.y, kBarHeight);
    XDestroyImage(image);
    return grab;
  }

  // The row of the bar at rowTop as it looks with text drawn in the bar's font and colours.
  std::vector<uint32_t> ExpectedRow(const std::string& text, int rowTop, int width) const {
    const int screen = DefaultScreen(FDisplay);
    Visual* visual = DefaultVisual(FDisplay, screen);
    const Colormap colormap = DefaultColormap(FDisplay, screen);
    const Pixmap pixmap = XCreatePixmap(FDisplay, FFrame, static_cast<unsigned>(width), kBarHeight,
                                        static_cast<unsigned>(DefaultDepth(FDisplay, screen)));
    XftDraw* draw = XftDrawCreate(FDisplay, pixmap, visual, colormap);
    XftColor background{}, ink{};
    const XRenderColor backgroundValue = Colour(kBarBackground), inkValue = Colour(kBarTextColour);
    XftColorAllocValue(FDisplay, visual, colormap, &backgroundValue, &background);
    XftColorAllocValue(FDisplay, visual, colormap, &inkValue, &ink);
    XftDrawRect(draw, &background, 0, 0, static_cast<unsigned>(width), kBarHeight);
    XftDrawStringUtf8(draw, &ink, FFont, kBarMargin, rowTop + FFont->ascent,
                      reinterpret_cast<const FcChar8*>(text.data()), static_cast<int>(text.size()));
    XSync(FDisplay, False);
    XImage* image = XGetImage(FDisplay, pixmap, 0, 0, static_cast<unsigned>(width), kBarHeight,
                              AllPlanes, ZPixmap);
    std::vector<uint32_t> row =
        image ? Rows(image, rowTop, kBarRowHeight) : std::vector<uint32_t>();
    if (image) XDestroyImage(image);
    XftColorFree(FDisplay, visual, colormap, &background);
    XftColorFree(FDisplay, visual, colormap, &ink);
    XftDrawDestroy(draw);
    XFreePixmap(FDisplay, pixmap);
    return row;
  }

  // Whether the grabbed bar shows text on the row at rowTop (and nothing else there).
  bool Shows(const TGrab& grab, const std::string& text, int rowTop) const {
    if (grab.Bar.empty()) return false;
    const std::vector<uint32_t> expected = ExpectedRow(text, rowTop, grab.FrameWidth);
    for (size_t i = 0; i < expected.size(); ++i)
      if (!Near(expected[i], grab.Bar[static_cast<size_t>(rowTop) * grab.FrameWidth + i]))
        return false;
    return true;
  }

  void Send(Window window, XEvent& event, long mask) const {
    event.xany.display = FDisplay;
    event.xany.window = window;
    XSendEvent(FDisplay, window, False, mask, &event);
    XFlush(FDisplay);
  }
  // A first-button press, motion or release at x on the seek bar.
  void Pointer(int type, int x) const {
    XEvent event{};
    event.type = type;
    event.xbutton.root = DefaultRootWindow(FDisplay);
    event.xbutton.x = x;
    event.xbutton.y = kBarTrackTop + kBarTrackHeight / 2;
    event.xbutton.button = Button1;
    event.xbutton.same_screen = True;
    if (type == MotionNotify) event.xmotion.state = Button1Mask;
    Send(FBar, event,
         type == ButtonPress     ? ButtonPressMask
         : type == ButtonRelease ? ButtonReleaseMask
                                 : PointerMotionMask);
  }
  void MovePointerOverPicture() const {
    XEvent event{};
    event.type = MotionNotify;
    event.xmotion.root = DefaultRootWindow(FDisplay);
    event.xmotion.x = event.xmotion.y = 40;
    event.xmotion.same_screen = True;
    Send(FPicture, event, PointerMotionMask);
  }
  void PressKey(KeySym symbol) const {
    XEvent event{};
    event.type = KeyPress;
    event.xkey.root = DefaultRootWindow(FDisplay);
    event.xkey.keycode = XKeysymToKeycode(FDisplay, symbol);
    event.xkey.same_screen = True;
    Send(FFrame, event, KeyPressMask);
  }

 private:
  static XRenderColor Colour(uint32_t rgb) {
    auto channel = [rgb](int shift) {
      return static_cast<unsigned short>(((rgb >> shift) & 0xFF) * 0x101);
    };
    return XRenderColor{channel(16), channel(8), channel(0), 0xFFFF};
  }

  Display* FDisplay = nullptr;
  XftFont* FFont = nullptr;
  Window FFrame = 0, FPicture = 0, FBar = 0;
};

// The status row the bar must show for picture n of a clip at the test rate.
std::string StatusRow(const char* state, int64_t n, const char* speed = "1.00x") {
  return rtl::Format("%-7s  %s / %s  #%lld  %s", state,
                     rtl::ExactClockText(n * kFrameMicroseconds).c_str(), kLength,
                     static_cast<long long>(n), speed);
}

// How many pixels of the seek bar are filled (its middle row in the fill colour).
int FilledLength(const TGrab& grab) {
  int filled = 0;
  for (int x = kBarMargin; x < grab.FrameWidth - kBarMargin; ++x)
    if (Near(grab.BarPixel(x, kBarTrackTop + kBarTrackHeight / 2), kBarFillColour)) ++filled;
  return filled;
}
int ExpectedFill(int64_t n, int frameWidth) {
  return static_cast<int>(
      std::lround(static_cast<double>(n) / (4 * e2e::kClipRate) * (frameWidth - 2 * kBarMargin)));
}

// How long a grab waits for what follows a load or a press on a loaded machine (ASan trees, the
// whole suite at once).
constexpr int kLoadedWaitMs = 8000;

// Grabs until done says the grab is the one expected, or timeoutMs have passed; the last grab.
TGrab GrabUntil(const TBarView& view, const std::function<bool(const TGrab&)>& done,
                int timeoutMs = 4000) {
  const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  TGrab grab = view.Grab();
  while (!done(grab) && TClock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    grab = view.Grab();
  }
  return grab;
}

// The picture on screen is n and the bar shows state and n with the seek bar filled to it.
bool ShowsPicture(const TBarView& view, const TGrab& grab, const char* state, int64_t n,
                  const char* speed = "1.00x") {
  return grab.Picture.Readable && grab.Picture.Frame == n &&
         view.Shows(grab, StatusRow(state, n, speed), kBarStatusTop) &&
         std::abs(FilledLength(grab) - ExpectedFill(n, grab.FrameWidth)) <= 1;
}

std::string Describe(const TGrab& grab) {
  return rtl::Format(
      "grab valid=%d bar shown=%d frame %dx%d picture rows %d, picture %s%lld", grab.Valid,
      grab.BarShown, grab.FrameWidth, grab.FrameHeight, grab.PictureHeight,
      grab.Picture.Readable ? "" : ("unreadable " + grab.Picture.Reason + " ").c_str(),
      static_cast<long long>(grab.Picture.Frame));
}

std::string HostArguments(const std::string& clip, const std::string& options) {
  return rtl::Format("play '%s' --window %dx%d --report %s", clip.c_str(), kWidth, kHeight,
                     options.c_str());
}

// Reads the host's report until a line for which stop answers true (following its window on the
// way); false when the host ended first.
bool ReadUntil(kvxtest::TCommandStream& host, TBarView& view,
               const std::function<bool(const e2e::TReportLine&)>& stop) {
  std::string line;
  while (host.ReadLine(line)) {
    const e2e::TReportLine report = e2e::ParseReportLine(line);
    view.Follow(report);
    if (stop(report)) return true;
  }
  return false;
}

bool Loaded(const e2e::TReportLine& report) {
  return report.Key == "call" && report.Value == "LoadMovie";
}

// Driven by keys sent to the host's window, one after the other as the bar shows each step.
TEST(ControlBar, ShowsTheStateTimeNumberAndSpeedOfThePictureOnScreen) {
  const std::string clip = e2e::MakeClip("bar.mp4", "--size 480x270 --duration 4");
  const std::string shots = e2e::Scratch().SubFolder("bar-shots");
  TBarView view;
  ASSERT_TRUE(view.Ready()) << "no X display or no font for " << kBarFont;
  kvxtest::TCommandStream host(e2e::HostCommand(
      HostArguments(clip, "--paused --seconds 30 --snapshot-dir '" + shots + "'")));
  ASSERT_TRUE(ReadUntil(host, view, Loaded));
  TGrab grab = GrabUntil(view, [&](const TGrab& g) { return ShowsPicture(view, g, "paused", 0); });
  EXPECT_TRUE(ShowsPicture(view, grab, "paused", 0)) << Describe(grab);

  // The message line shows the time typed after g; Enter goes exactly there.
  for (const KeySym key : {XK_g, XK_1, XK_period, XK_2}) view.PressKey(key);
  grab =
      GrabUntil(view, [&](const TGrab& g) { return view.Shows(g, "Go to: 1.2_", kBarMessageTop); });
  EXPECT_TRUE(view.Shows(grab, "Go to: 1.2_", kBarMessageTop)) << Describe(grab);
  view.PressKey(XK_Return);
  grab = GrabUntil(view, [&](const TGrab& g) { return ShowsPicture(view, g, "paused", 30); });
  EXPECT_TRUE(ShowsPicture(view, grab, "paused", 30)) << Describe(grab);

  // The speed, and the snapshot's name on the message line.
  view.PressKey(XK_bracketright);
  grab =
      GrabUntil(view, [&](const TGrab& g) { return ShowsPicture(view, g, "paused", 30, "2.00x"); });
  EXPECT_TRUE(ShowsPicture(view, grab, "paused", 30, "2.00x")) << Describe(grab);
  view.PressKey(XK_s);
  grab = GrabUntil(view, [&](const TGrab& g) {
    return view.Shows(g, "Snapshot saved: bar_00-00-01.png", kBarMessageTop);
  });
  EXPECT_TRUE(view.Shows(grab, "Snapshot saved: bar_00-00-01.png", kBarMessageTop))
      << Describe(grab);

  // Back to speed 1, which leaves the playing below 2.8 s of the clip to be seen.
  view.PressKey(XK_BackSpace);
  grab = GrabUntil(view, [&](const TGrab& g) { return ShowsPicture(view, g, "paused", 30); });
  EXPECT_TRUE(ShowsPicture(view, grab, "paused", 30)) << Describe(grab);

  // Playing: a grab's bar shows a picture within a few of the one on screen in that grab, and
  // later grabs show later pictures.
  view.PressKey(XK_space);
  int64_t last = 29;
  for (int i = 0; i < 3; ++i) {
    int64_t shown = -1;
    grab = GrabUntil(view, [&](const TGrab& g) {
      shown = -1;
      if (!g.Picture.Readable) return false;
      for (int64_t n = std::max(g.Picture.Frame - 3, last + 1); n <= g.Picture.Frame + 3; ++n)
        if (view.Shows(g, StatusRow("playing", n), kBarStatusTop)) shown = n;
      return shown >= 0;
    });
    ASSERT_GE(shown, 0) << "no later playing picture on the bar near the one on screen; "
                        << Describe(grab);
    last = shown;
  }
  view.PressKey(XK_q);
  e2e::ExpectCleanEnd(host.Finish(), 0);
}

// A press on the seek bar, or a drag along it, seeks exactly to the picture under the pointer.
TEST(ControlBar, APressOrADragOnTheSeekBarSeeksThere) {
  const std::string clip = e2e::MakeClip("bar.mp4", "--size 480x270 --duration 4");
  TBarView view;
  ASSERT_TRUE(view.Ready());
  kvxtest::TCommandStream host(e2e::HostCommand(HostArguments(clip, "--paused --seconds 30")));
  ASSERT_TRUE(ReadUntil(host, view, Loaded));
  // The bar takes presses once it shows the movie: its first picture, paused (a loaded machine
  // may take seconds to draw it).
  const TGrab first = GrabUntil(
      view, [&](const TGrab& g) { return ShowsPicture(view, g, "paused", 0); }, kLoadedWaitMs);
  ASSERT_TRUE(ShowsPicture(view, first, "paused", 0)) << Describe(first);
  const int track = kWidth - 2 * kBarMargin;
  auto at = [&](double fraction) {
    return kBarMargin + static_cast<int>(std::lround(fraction * track));
  };
  struct TCase {
    const char* Why;
    std::vector<double> Path;  // pressed at the first, dragged through the others, released
    int64_t Picture;
    const char* State;
  };
  const TCase cases[] = {
      {"a press three quarters along", {0.75}, 75, "paused"},
      {"a drag from a quarter to a half", {0.25, 0.4, 0.5}, 50, "paused"},
      {"a drag past the right end: the last picture, the end", {0.9, 1.2}, 99, "ended"},
      {"back from the end by a press", {0.125}, 12, "paused"},
  };
  for (const TCase& c : cases) {
    view.Pointer(ButtonPress, at(c.Path.front()));
    for (size_t i = 1; i < c.Path.size(); ++i) view.Pointer(MotionNotify, at(c.Path[i]));
    view.Pointer(ButtonRelease, at(c.Path.back()));
    const TGrab grab = GrabUntil(
        view, [&](const TGrab& g) { return ShowsPicture(view, g, c.State, c.Picture); },
        kLoadedWaitMs);
    EXPECT_TRUE(ShowsPicture(view, grab, c.State, c.Picture)) << c.Why << ": " << Describe(grab);
  }
  view.PressKey(XK_q);
  e2e::ExpectCleanEnd(host.Finish(), 0);
}

// Full screen hides the bar and gives the picture the whole screen; a pointer move shows the bar
// below the picture for a while; Escape leaves full screen, the bar back below the picture, and
// the host runs on until q.
TEST(ControlBar, HidesInFullScreenShowsOnAMoveAndEscapeBringsTheWindowBack) {
  const std::string clip = e2e::MakeClip("bar.mp4", "--size 480x270 --duration 4");
  TBarView view;
  ASSERT_TRUE(view.Ready());
  kvxtest::TCommandStream host(e2e::HostCommand(HostArguments(clip, "--paused --seconds 40")));
  ASSERT_TRUE(ReadUntil(host, view, Loaded));
  for (const KeySym key : {XK_g, XK_1, XK_Return}) view.PressKey(key);
  const int screenWidth = DisplayWidth(view.Connection(), DefaultScreen(view.Connection()));
  const int screenHeight = DisplayHeight(view.Connection(), DefaultScreen(view.Connection()));
  TGrab grab = GrabUntil(view, [&](const TGrab& g) { return ShowsPicture(view, g, "paused", 25); });
  ASSERT_TRUE(ShowsPicture(view, grab, "paused", 25)) << Describe(grab);
  EXPECT_EQ(grab.FrameHeight, kHeight + kBarHeight);
  EXPECT_EQ(grab.PictureHeight, kHeight);

  view.PressKey(XK_f);
  auto fullScreenHidden = [&](const TGrab& g) {
    return g.FrameWidth == screenWidth && g.FrameHeight == screenHeight && !g.BarShown &&
           g.PictureHeight == screenHeight && g.Picture.Readable && g.Picture.Frame == 25;
  };
  // The key that went to full screen shows the bar for a while too; then it hides.
  grab = GrabUntil(view, fullScreenHidden, 8000);
  EXPECT_TRUE(fullScreenHidden(grab)) << "full screen without the bar: " << Describe(grab);

  view.MovePointerOverPicture();
  auto fullScreenShown = [&](const TGrab& g) {
    return g.FrameHeight == screenHeight && g.BarShown &&
           g.PictureHeight == screenHeight - kBarHeight && ShowsPicture(view, g, "paused", 25);
  };
  grab = GrabUntil(view, fullScreenShown);
  EXPECT_TRUE(fullScreenShown(grab)) << "the bar after a move: " << Describe(grab);
  grab = GrabUntil(view, fullScreenHidden, 8000);
  EXPECT_TRUE(fullScreenHidden(grab)) << "the bar hides again: " << Describe(grab);

  view.PressKey(XK_Escape);
  auto windowed = [&](const TGrab& g) {
    return g.FrameWidth == kWidth && g.FrameHeight == kHeight + kBarHeight &&
           g.PictureHeight == kHeight && ShowsPicture(view, g, "paused", 25);
  };
  grab = GrabUntil(view, windowed);
  EXPECT_TRUE(windowed(grab)) << "back in the window: " << Describe(grab);

  // Still running: a key still moves the picture, and the bar follows.
  view.PressKey(XK_period);
  grab = GrabUntil(view, [&](const TGrab& g) { return ShowsPicture(view, g, "paused", 26); });
  EXPECT_TRUE(ShowsPicture(view, grab, "paused", 26)) << Describe(grab);
  view.PressKey(XK_q);
  e2e::ExpectCleanEnd(host.Finish(), 0);
}

// At the end the bar says "ended" on the last picture, its seek bar filled to it; a step back
// shows the picture before it, paused.
TEST(ControlBar, ShowsTheEndOnTheLastPicture) {
  const std::string clip = e2e::MakeClip("bar.mp4", "--size 480x270 --duration 4");
  TBarView view;
  ASSERT_TRUE(view.Ready());
  kvxtest::TCommandStream host(e2e::HostCommand(HostArguments(clip, "--start 3.2 --seconds 30")));
  ASSERT_TRUE(ReadUntil(host, view, Loaded));
  TGrab grab = GrabUntil(
      view, [&](const TGrab& g) { return ShowsPicture(view, g, "ended", 99); }, 8000);
  EXPECT_TRUE(ShowsPicture(view, grab, "ended", 99)) << Describe(grab);
  view.PressKey(XK_comma);
  grab = GrabUntil(view, [&](const TGrab& g) { return ShowsPicture(view, g, "paused", 98); });
  EXPECT_TRUE(ShowsPicture(view, grab, "paused", 98)) << Describe(grab);
  view.PressKey(XK_q);
  e2e::ExpectCleanEnd(host.Finish(), 0);
}

// The message line tells what the terminal tells: a file of the list that cannot be played, and
// a key that has nowhere to go.
TEST(ControlBar, MessageLineNamesAFileThatCannotBePlayed) {
  const std::string clip = e2e::MakeClip("bar.mp4", "--size 480x270 --duration 4");
  const std::string missing = e2e::Scratch().File("missing.mp4");
  TBarView view;
  ASSERT_TRUE(view.Ready());
  kvxtest::TCommandStream host(
      e2e::HostCommand(rtl::Format("play '%s' '%s' --paused --window %dx%d --report --seconds 30",
                                   missing.c_str(), clip.c_str(), kWidth, kHeight)));
  ASSERT_TRUE(ReadUntil(host, view, [](const e2e::TReportLine& report) {
    return Loaded(report) && report.Fields.count("result") &&
           report.Fields.at("result") == "0x00000000";
  }));
  const std::string cannot = "Cannot play missing.mp4: the file does not exist";
  TGrab grab =
      GrabUntil(view, [&](const TGrab& g) { return view.Shows(g, cannot, kBarMessageTop); });
  EXPECT_TRUE(view.Shows(grab, cannot, kBarMessageTop)) << Describe(grab);
  // The list went on to the next file: its first picture, paused (drawn maybe after the message,
  // seconds later on a loaded machine).
  grab = GrabUntil(
      view, [&](const TGrab& g) { return ShowsPicture(view, g, "paused", 0); }, kLoadedWaitMs);
  EXPECT_TRUE(ShowsPicture(view, grab, "paused", 0)) << Describe(grab);
  view.PressKey(XK_n);
  const std::string last = "This is the last file of the list";
  grab = GrabUntil(
      view, [&](const TGrab& g) { return view.Shows(g, last, kBarMessageTop); }, kLoadedWaitMs);
  EXPECT_TRUE(view.Shows(grab, last, kBarMessageTop)) << Describe(grab);
  view.PressKey(XK_q);
  e2e::ExpectCleanEnd(host.Finish(), 1);
}

}  // namespace
