// The host's video window: see HostWindow.h.
#include "host/HostWindow.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>

#include "host/ControlBar.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/Retry.h"

namespace {

constexpr const char* kNoDisplay =
    "cannot open the X display \"%s\": play needs an X server (set DISPLAY, or run it under "
    "xvfb-run)";
constexpr const char* kDisplayUnset =
    "no X display: DISPLAY is not set, and play needs an X server (set DISPLAY, or run it under "
    "xvfb-run)";
constexpr unsigned long kDoubleClickMs = 400;  // the usual desktop double-click time
// The top-level hears the keys (it has the focus) and its own size. The picture window, the
// one the host names as its window, hears the keys too (the X server gives a key to the window
// under the pointer that selects it, else to the one with the focus, never to both), the presses
// (for the focus and the double click) and moves (to show the bar in full screen).
constexpr long kFrameEventMask = KeyPressMask | StructureNotifyMask;
constexpr long kPictureEventMask = KeyPressMask | ButtonPressMask | PointerMotionMask;
constexpr long kNetWmStateAdd = 1;
constexpr long kNetWmStateRemove = 0;

// Xlib's default handler ends the process on any protocol error; a late request on a window the
// player or the window manager already dropped is no reason to end the host.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }
// A broken connection is told by the play command itself (Xlib's text would come first).
int QuietIOError(Display*) { return 0; }

}  // namespace

THostWindow::THostWindow(int width, int height, const std::string& title)
    : rtl::TWinControl("HostWindow"), FTitle(title) {
  Width = width;
  Height = height;
  XInitThreads();
  FDisplay = rtl::ConnectToXServer(XOpenDisplay);
  if (!FDisplay) {
    const char* name = std::getenv("DISPLAY");
    throw rtl::Exception(name && *name ? rtl::Format(kNoDisplay, name)
                                       : std::string(kDisplayUnset));
  }
  XSetErrorHandler(IgnoreXError);
  XSetIOErrorHandler(QuietIOError);
  XSetIOErrorExitHandler(FDisplay, &THostWindow::NoteConnectionLost, this);
}

void THostWindow::NoteConnectionLost(Display*, void* window) {
  static_cast<THostWindow*>(window)->FConnectionLost = true;
}

THostWindow::~THostWindow() {
  FBar.reset();
  if (FFrame) XDestroyWindow(FDisplay, FFrame);  // and the picture window in it
  ReleaseHandle();
  XCloseDisplay(FDisplay);
}

TWindowLayout LayoutWindow(int height, bool barShown) {
  TWindowLayout layout;
  layout.PictureHeight = std::max(barShown ? height - kBarHeight : height, 1);
  layout.BarTop = layout.PictureHeight;
  return layout;
}

uintptr_t THostWindow::CreateHandle() {
  const int screen = DefaultScreen(FDisplay);
  FFrameWidth = Width;
  FFrameHeight = Height + kBarHeight;
  FFrame =
      XCreateSimpleWindow(FDisplay, RootWindow(FDisplay, screen), Left, Top,
                          static_cast<unsigned>(FFrameWidth), static_cast<unsigned>(FFrameHeight),
                          0, BlackPixel(FDisplay, screen), BlackPixel(FDisplay, screen));
  XSelectInput(FDisplay, FFrame, kFrameEventMask);
  FWindow = XCreateSimpleWindow(FDisplay, FFrame, 0, 0, static_cast<unsigned>(Width),
                                static_cast<unsigned>(Height), 0, BlackPixel(FDisplay, screen),
                                BlackPixel(FDisplay, screen));
  XSelectInput(FDisplay, FWindow, kPictureEventMask);
  FBar = std::make_unique<TControlBar>(FDisplay, FFrame);
  Layout();
  FDeleteWindow = XInternAtom(FDisplay, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(FDisplay, FFrame, &FDeleteWindow, 1);
  XClassHint classHint{const_cast<char*>("kinovex-host"), const_cast<char*>("Kinovex")};
  XSetClassHint(FDisplay, FFrame, &classHint);
  SetTitle(FTitle);
  XMapWindow(FDisplay, FWindow);
  XMapWindow(FDisplay, FFrame);
  // Wait until the window is mapped: the player's first picture must find it on the screen.
  XEvent event;
  do {
    XWindowEvent(FDisplay, FFrame, StructureNotifyMask, &event);
  } while (event.type != MapNotify);
  XSetInputFocus(FDisplay, FFrame, RevertToParent, CurrentTime);
  XSync(FDisplay, False);
  return static_cast<uintptr_t>(FWindow);
}

// The picture window and the bar in the top-level's present size; the control's size is the
// picture's.
void THostWindow::Layout() {
  const bool shown = BarShown();
  const TWindowLayout layout = LayoutWindow(FFrameHeight, shown);
  FLaidOutShown = shown;
  if (layout.PictureHeight != Height || FFrameWidth != Width)
    XResizeWindow(FDisplay, FWindow, static_cast<unsigned>(FFrameWidth),
                  static_cast<unsigned>(layout.PictureHeight));
  Width = FFrameWidth;
  Height = layout.PictureHeight;
  FBar->Place(layout.BarTop, FFrameWidth, shown);
  XFlush(FDisplay);
}

bool THostWindow::BarShown() const { return !FFullScreen || TClock::now() < FBarUntil; }

// A key or a pointer move: in full screen the bar shows for a while.
void THostWindow::WakeBar() {
  if (!FFullScreen) return;
  FBarUntil = TClock::now() + std::chrono::duration_cast<TClock::duration>(
                                  std::chrono::duration<double>(kBarShownSeconds));
  if (!FLaidOutShown) Layout();
}

void THostWindow::ShowState(const TPlayState& state) {
  if (FBar && !FConnectionLost) FBar->Show(state);
}

void THostWindow::SetTitle(const std::string& title) {
  FTitle = title;
  if (!FFrame) return;
  const Atom utf8 = XInternAtom(FDisplay, "UTF8_STRING", False);
  const auto* bytes = reinterpret_cast<const unsigned char*>(title.c_str());
  const int length = static_cast<int>(title.size());
  XChangeProperty(FDisplay, FFrame, XInternAtom(FDisplay, "_NET_WM_NAME", False), utf8, 8,
                  PropModeReplace, bytes, length);
  XStoreName(FDisplay, FFrame, title.c_str());
  XFlush(FDisplay);
}

bool THostWindow::HasWindowManager() const {
  const Atom check = XInternAtom(FDisplay, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found =
      XGetWindowProperty(FDisplay, DefaultRootWindow(FDisplay), check, 0, 1, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) == Success &&
      count == 1;
  if (data) XFree(data);
  return found;
}

void THostWindow::SetFullScreen(bool fullScreen) {
  if (!FFrame || fullScreen == FFullScreen) return;
  FFullScreen = fullScreen;
  FBarUntil = {};  // the bar hides in full screen until a key or a move
  Layout();
  if (HasWindowManager()) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = FFrame;
    event.xclient.message_type = XInternAtom(FDisplay, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = fullScreen ? kNetWmStateAdd : kNetWmStateRemove;
    event.xclient.data.l[1] =
        static_cast<long>(XInternAtom(FDisplay, "_NET_WM_STATE_FULLSCREEN", False));
    event.xclient.data.l[3] = 1;  // a normal application
    XSendEvent(FDisplay, DefaultRootWindow(FDisplay), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
  } else if (fullScreen) {
    Window root = 0;
    unsigned border = 0, depth = 0;
    XGetGeometry(FDisplay, FFrame, &root, &FSavedX, &FSavedY, &FSavedWidth, &FSavedHeight, &border,
                 &depth);
    const int screen = DefaultScreen(FDisplay);
    XMoveResizeWindow(FDisplay, FFrame, 0, 0, static_cast<unsigned>(DisplayWidth(FDisplay, screen)),
                      static_cast<unsigned>(DisplayHeight(FDisplay, screen)));
    XRaiseWindow(FDisplay, FFrame);
  } else {
    XMoveResizeWindow(FDisplay, FFrame, FSavedX, FSavedY, FSavedWidth, FSavedHeight);
  }
  XFlush(FDisplay);
}

int THostWindow::DisplayDescriptor() const { return XConnectionNumber(FDisplay); }

TWindowInput THostWindow::Poll() {
  TWindowInput input;
  while (!FConnectionLost && XPending(FDisplay) > 0) {
    XEvent event;
    XNextEvent(FDisplay, &event);
    HandleEvent(event, input);
  }
  input.ConnectionLost = FConnectionLost;
  if (!FConnectionLost && FLaidOutShown != BarShown())
    Layout();  // the bar's time in full screen is over
  return input;
}

void THostWindow::HandleEvent(const XEvent& event, TWindowInput& input) {
  if (FBar && event.xany.window == FBar->Window()) {
    HandleBarEvent(event, input);
    return;
  }
  switch (event.type) {
    case KeyPress: {
      XKeyEvent key = event.xkey;
      KeySym symbol = NoSymbol;
      char text[8];
      XLookupString(&key, text, sizeof text, &symbol, nullptr);
      if (const char* name = symbol != NoSymbol ? XKeysymToString(symbol) : nullptr)
        input.Keys.emplace_back(name);
      WakeBar();
      break;
    }
    case ButtonPress:
      XSetInputFocus(FDisplay, FFrame, RevertToParent, CurrentTime);
      WakeBar();
      if (event.xbutton.button == Button1) {
        const unsigned long time = event.xbutton.time;
        const bool second =
            FLastClick != 0 && time >= FLastClick && time - FLastClick <= kDoubleClickMs;
        if (second) input.DoubleClicked = true;
        FLastClick = second ? 0 : time;  // a third click starts a new pair
      }
      break;
    case MotionNotify:
      WakeBar();
      break;
    case ConfigureNotify:
      if (event.xconfigure.window != FFrame) break;
      FFrameWidth = event.xconfigure.width;
      FFrameHeight = event.xconfigure.height;
      Layout();
      break;
    case ClientMessage:
      if (static_cast<Atom>(event.xclient.data.l[0]) == FDeleteWindow) input.CloseRequested = true;
      break;
    default:
      break;
  }
}

// The bar's own events: its paint, and the seek bar's presses and drags (the last one of a poll
// counts).
void THostWindow::HandleBarEvent(const XEvent& event, TWindowInput& input) {
  std::optional<double> seek;
  switch (event.type) {
    case Expose:
      if (event.xexpose.count == 0) FBar->Repaint();
      break;
    case ButtonPress:
      XSetInputFocus(FDisplay, FFrame, RevertToParent, CurrentTime);
      WakeBar();
      if (event.xbutton.button == Button1)
        seek = FBar->Pointer(TControlBar::TPointer::bpPress, event.xbutton.x, event.xbutton.y);
      break;
    case MotionNotify:
      WakeBar();
      seek = FBar->Pointer(TControlBar::TPointer::bpMotion, event.xmotion.x, event.xmotion.y);
      break;
    case ButtonRelease:
      if (event.xbutton.button == Button1)
        FBar->Pointer(TControlBar::TPointer::bpRelease, event.xbutton.x, event.xbutton.y);
      break;
    default:
      break;
  }
  if (seek) input.SeekTo = seek;
}
