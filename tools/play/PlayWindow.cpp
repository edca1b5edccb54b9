// kvx-play's window; see PlayWindow.h.
#include "tools/play/PlayWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "rtl/Retry.h"

namespace play {
namespace {

// An error of a request about a window that is not there (a wrong --window-id) is answered by
// the check below instead of ending the process.
int gLastError = 0;
int RememberError(Display*, XErrorEvent* event) {
  gLastError = event->error_code;
  return 0;
}

TWindowInput KeyInput(XKeyEvent* key) {
  // Index 0 gives the keysym without Shift, so Shift+S still arrives as XK_s and takes a snapshot.
  switch (XLookupKeysym(key, 0)) {
    case XK_space:
      return TWindowInput::TogglePause;
    case XK_Left:
      return TWindowInput::SeekBack;
    case XK_Right:
      return TWindowInput::SeekForward;
    case XK_Up:
      return TWindowInput::Faster;
    case XK_Down:
      return TWindowInput::Slower;
    case XK_period:
      return TWindowInput::StepForward;
    case XK_comma:
      return TWindowInput::StepBack;
    case XK_s:
    case XK_S:
      return TWindowInput::Snapshot;
    case XK_m:
    case XK_M:
      return TWindowInput::ToggleMute;
    case XK_q:
    case XK_Q:
    case XK_Escape:
      return TWindowInput::Quit;
    default:
      return TWindowInput::Nothing;
  }
}

}  // namespace

TPlayWindow::~TPlayWindow() {
  if (!FDisplay) return;
  // An adopted window belongs to someone else and stays; one already destroyed has FWindow 0 and
  // is not destroyed twice.
  if (FOwn && FWindow) XDestroyWindow(FDisplay, FWindow);
  XCloseDisplay(FDisplay);
}

bool TPlayWindow::Create(int width, int height, const std::string& name, std::string* error) {
  if (!(FDisplay = rtl::ConnectToXServer(XOpenDisplay))) {
    *error = "cannot open the X display (is DISPLAY set?); --no-display plays without one";
    return false;
  }
  const int screen = DefaultScreen(FDisplay);
  FWindow = XCreateSimpleWindow(FDisplay, RootWindow(FDisplay, screen), 0, 0, width, height, 0,
                                BlackPixel(FDisplay, screen), BlackPixel(FDisplay, screen));
  FOwn = true;
  const std::string title = "kvx-play: " + name;
  XStoreName(FDisplay, FWindow, title.c_str());
  // With this protocol set, the window manager's close button sends a ClientMessage, which
  // NextInput turns into Quit, instead of cutting the X connection.
  Atom deleteAtom = XInternAtom(FDisplay, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(FDisplay, FWindow, &deleteAtom, 1);
  FDeleteAtom = deleteAtom;
  XSelectInput(FDisplay, FWindow, KeyPressMask | StructureNotifyMask);
  XMapWindow(FDisplay, FWindow);
  // The player draws into the window: it must be mapped before the open.
  for (XEvent event;;) {
    // Takes only structure events off the queue, so a key pressed while waiting is kept for
    // NextInput.
    XWindowEvent(FDisplay, FWindow, StructureNotifyMask, &event);
    if (event.type == MapNotify) break;
  }
  return true;
}

bool TPlayWindow::Adopt(unsigned long id, std::string* error) {
  if (!(FDisplay = rtl::ConnectToXServer(XOpenDisplay))) {
    *error = "cannot open the X display (is DISPLAY set?)";
    return false;
  }
  // The handler is process-wide, so it is replaced only for this check.
  XErrorHandler previous = XSetErrorHandler(RememberError);
  gLastError = 0;
  XWindowAttributes attributes;
  const bool exists = XGetWindowAttributes(FDisplay, id, &attributes) != 0;
  if (exists) XSelectInput(FDisplay, id, KeyPressMask);
  // XSelectInput gets no reply, so its error may come later. The round trip brings it in while
  // RememberError is still installed; after the restore it would reach the previous handler, and
  // Xlib's default one ends the process.
  XSync(FDisplay, False);
  XSetErrorHandler(previous);
  if (!exists || gLastError) {
    *error = "there is no X11 window " + std::to_string(id);
    return false;
  }
  FWindow = id;
  return true;
}

// Without a display, -1 makes the session's loop poll its two pipes alone.
int TPlayWindow::Descriptor() const { return FDisplay ? ConnectionNumber(FDisplay) : -1; }

TWindowInput TPlayWindow::NextInput() {
  // XPending may read several events into Xlib's own queue, where poll on the descriptor no longer
  // sees them. Callers therefore repeat the call until it returns Nothing; events without a
  // meaning here are skipped on the way.
  while (FDisplay && XPending(FDisplay) > 0) {
    XEvent event;
    XNextEvent(FDisplay, &event);
    if (event.type == KeyPress) {
      if (const TWindowInput input = KeyInput(&event.xkey); input != TWindowInput::Nothing) return input;
    } else if (event.type == ClientMessage &&
               static_cast<unsigned long>(event.xclient.data.l[0]) == FDeleteAtom) {
      return TWindowInput::Quit;
    } else if (event.type == DestroyNotify && event.xdestroywindow.window == FWindow) {
      // Keeps Resize and the destructor from using an id that is gone.
      FWindow = 0;
      return TWindowInput::Quit;
    }
  }
  return TWindowInput::Nothing;
}

void TPlayWindow::Resize(int width, int height) {
  if (!FDisplay || !FWindow) return;
  XResizeWindow(FDisplay, FWindow, width, height);
  // A timed resize runs after the loop has read its input, so without the flush the request could
  // sit in Xlib's buffer while poll sleeps.
  XFlush(FDisplay);
}

}  // namespace play
