// The host window's control bar: see ControlBar.h.
#include "host/ControlBar.h"

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>

#include "rtl/ClockText.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"

namespace {

// Turns a play state into a status text and a fill length, paints them off screen and copies the
// result to the bar's window, and maps pointer columns back to a fraction of the movie. Place
// stores the width and Show the state; both lead to Paint while the bar is shown. Paint notes what
// it drew, which lets Show skip a state that would look the same. TPaint owns the Xft and pixmap
// resources, and its pixmap is made by the first Paint.
constexpr double kMicrosecondsPerSecond = 1e6;

// The picture's time in seconds: exact when known, else the engine's whole second.
double ShownSeconds(const TPlayState& state) {
  // Exact counts microseconds and is unknown only when negative, so 0 is a known time. 1240000
  // gives 1.24.
  return state.Exact >= 0 ? static_cast<double>(state.Exact) / kMicrosecondsPerSecond
                          : static_cast<double>(state.Position);
}

XRenderColor RenderColour(uint32_t rgb) {
  auto channel = [rgb](int shift) {
    // Multiplying by 0x101 repeats the byte in both halves of the 16-bit channel: 0x20 becomes
    // 0x2020 and 0xFF the full 0xFFFF.
    return static_cast<unsigned short>(((rgb >> shift) & 0xFF) * 0x101);
  };
  return XRenderColor{channel(16), channel(8), channel(0), 0xFFFF};
}

}  // namespace

std::string BarStatusText(const TPlayState& state) {
  std::string text = rtl::Format("%-7s  ", PlayModeName(state.Mode));
  text += state.Exact >= 0 ? rtl::ExactClockText(state.Exact) : rtl::ClockText(state.Position);
  // Duration is in seconds and is rounded to microseconds for the clock text: 4.0 becomes 4000000.
  // A length of 0 is still written here, although it fills nothing.
  if (state.Duration >= 0)
    text += " / " + rtl::ExactClockText(std::llround(state.Duration * kMicrosecondsPerSecond));
  if (state.Picture >= 0) text += rtl::Format("  #%lld", static_cast<long long>(state.Picture));
  return text + rtl::Format("  %.2fx", state.Speed);
}

// Kept at 1 or more because BarFractionAt divides by it: a width of 10 would otherwise give -6.
int BarTrackWidth(int barWidth) { return std::max(barWidth - 2 * kBarMargin, 1); }

int BarFilledLength(const TPlayState& state, int barWidth) {
  if (state.Duration <= 0) return 0;
  // The clamp keeps a time past the length within the track. In a bar 416 wide the track has 400
  // pixels, so 1 s of 4 s fills 100.
  const double done = std::clamp(ShownSeconds(state) / state.Duration, 0.0, 1.0);
  return static_cast<int>(std::lround(done * BarTrackWidth(barWidth)));
}

double BarFractionAt(int x, int barWidth) {
  // The inverse of the fill: with a width of 416, x = 108 gives 100 / 400 = 0.25, and x = 3, left
  // of the track, gives 0.
  return std::clamp(static_cast<double>(x - kBarMargin) / BarTrackWidth(barWidth), 0.0, 1.0);
}

// The off-screen picture of the bar and what paints it. The pixmap follows the bar's width.
struct TControlBar::TPaint {
  Display* FDisplay;
  Visual* FVisual;
  Colormap FColormap;
  XftFont* FFont = nullptr;
  XftColor FBackground{}, FText{}, FTrack{}, FFill{};
  Pixmap FPixmap = 0;
  XftDraw* FDraw = nullptr;
  GC FCopy = nullptr;
  int FWidth = 0;

  explicit TPaint(Display* display)
      : FDisplay(display),
        FVisual(DefaultVisual(display, DefaultScreen(display))),
        FColormap(DefaultColormap(display, DefaultScreen(display))) {
    // Opened before the colours are allocated: a constructor that throws gets no destructor call,
    // and here there is nothing to release yet.
    FFont = XftFontOpenName(FDisplay, DefaultScreen(FDisplay), kBarFont);
    if (!FFont)
      throw rtl::Exception(rtl::Format("no font for the window's control bar (\"%s\")", kBarFont));
    Allocate(kBarBackground, FBackground);
    Allocate(kBarTextColour, FText);
    Allocate(kBarTrackColour, FTrack);
    Allocate(kBarFillColour, FFill);
  }
  ~TPaint() {
    DropPixmap();
    for (XftColor* colour : {&FBackground, &FText, &FTrack, &FFill})
      XftColorFree(FDisplay, FVisual, FColormap, colour);
    XftFontClose(FDisplay, FFont);
    if (FCopy) XFreeGC(FDisplay, FCopy);
  }
  TPaint(const TPaint&) = delete;
  TPaint& operator=(const TPaint&) = delete;

  void Allocate(uint32_t rgb, XftColor& colour) {
    const XRenderColor render = RenderColour(rgb);
    XftColorAllocValue(FDisplay, FVisual, FColormap, &render, &colour);
  }
  void DropPixmap() {
    // The draw goes before the pixmap it is bound to. Clearing both afterwards makes a second call
    // harmless.
    if (FDraw) XftDrawDestroy(FDraw);
    if (FPixmap) XFreePixmap(FDisplay, FPixmap);
    FDraw = nullptr;
    FPixmap = 0;
  }
  // The pixmap for a bar width wide, made again when the width changed.
  void Fit(::Window window, int width) {
    // The width must be at least 1, as X refuses an empty pixmap; Place sees to that.
    if (FPixmap && width == FWidth) return;
    DropPixmap();
    FWidth = width;
    const int screen = DefaultScreen(FDisplay);
    FPixmap = XCreatePixmap(FDisplay, window, static_cast<unsigned>(width), kBarHeight,
                            static_cast<unsigned>(DefaultDepth(FDisplay, screen)));
    FDraw = XftDrawCreate(FDisplay, FPixmap, FVisual, FColormap);
    // Kept when the width changes, since the depth it was made for stays the same.
    if (!FCopy) FCopy = XCreateGC(FDisplay, window, 0, nullptr);
  }
  void Text(const std::string& text, int rowTop) {
    // Xft wants the baseline, hence the ascent added to the row's top. The length is in bytes, not
    // characters.
    XftDrawStringUtf8(FDraw, &FText, FFont, kBarMargin, rowTop + FFont->ascent,
                      reinterpret_cast<const FcChar8*>(text.data()), static_cast<int>(text.size()));
  }
};

TControlBar::TControlBar(Display* display, unsigned long parent) : FDisplay(display) {
  // Comes before the window, which needs its background pixel; a missing font also raises before
  // any window exists.
  FPaint = std::make_unique<TPaint>(FDisplay);
  FWindow = XCreateSimpleWindow(FDisplay, parent, 0, 0, 1, kBarHeight, 0, FPaint->FBackground.pixel,
                                FPaint->FBackground.pixel);
  XSelectInput(FDisplay, FWindow,
               ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
}

TControlBar::~TControlBar() {
  FPaint.reset();
  XDestroyWindow(FDisplay, FWindow);
}

void TControlBar::Place(int top, int width, bool shown) {
  FWidth = std::max(width, 1);
  XMoveResizeWindow(FDisplay, FWindow, 0, top, static_cast<unsigned>(FWidth), kBarHeight);
  if (shown != FShown) {
    if (shown)
      XMapWindow(FDisplay, FWindow);
    else
      XUnmapWindow(FDisplay, FWindow);
    FShown = shown;
  }
  // Paints without Show's comparison, because moving, resizing or mapping can lose the contents
  // while the texts stay the same.
  if (FShown) Paint();
}

void TControlBar::Show(const TPlayState& state) {
  // Stored even while hidden, so that the next Place that shows the bar paints the latest state.
  FState = state;
  if (FShown && (BarStatusText(FState) != FShownStatus || FState.Message != FShownMessage ||
                 BarFilledLength(FState, FWidth) != FShownFill || FPaint->FWidth != FWidth))
    Paint();
}

void TControlBar::Repaint() {
  if (FShown) Paint();
}

void TControlBar::Paint() {
  TPaint& paint = *FPaint;
  // Must come first: it makes the draw and the graphics context used below.
  paint.Fit(FWindow, FWidth);
  FShownStatus = BarStatusText(FState);
  FShownMessage = FState.Message;
  FShownFill = BarFilledLength(FState, FWidth);
  XftDrawRect(paint.FDraw, &paint.FBackground, 0, 0, static_cast<unsigned>(FWidth), kBarHeight);
  XftDrawRect(paint.FDraw, &paint.FTrack, kBarMargin, kBarTrackTop,
              static_cast<unsigned>(BarTrackWidth(FWidth)), kBarTrackHeight);
  if (FShownFill > 0)
    XftDrawRect(paint.FDraw, &paint.FFill, kBarMargin, kBarTrackTop,
                static_cast<unsigned>(FShownFill), kBarTrackHeight);
  paint.Text(FShownStatus, kBarStatusTop);
  if (!FShownMessage.empty()) paint.Text(FShownMessage, kBarMessageTop);
  XCopyArea(FDisplay, paint.FPixmap, FWindow, paint.FCopy, 0, 0, static_cast<unsigned>(FWidth),
            kBarHeight, 0, 0);
  // Without the flush the requests could wait in Xlib's buffer until some later call.
  XFlush(FDisplay);
}

std::optional<double> TControlBar::Pointer(TPointer what, int x, int y) {
  switch (what) {
    case TPointer::bpPress:
      // Every row above the status row counts, 0 to 17, although the track itself is drawn in rows
      // 6 to 13.
      if (y >= kBarStatusTop) return std::nullopt;  // the text rows are no seek bar
      FDragging = true;
      return BarFractionAt(x, FWidth);
    case TPointer::bpMotion:
      if (!FDragging) return std::nullopt;
      // The row is not checked during a drag, so the drag goes on when the pointer strays from the
      // track.
      return BarFractionAt(x, FWidth);
    case TPointer::bpRelease:
      FDragging = false;
      return std::nullopt;
  }
  return std::nullopt;
}
