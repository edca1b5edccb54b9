// kvx-play's window; see PlayWindow.h.
#include "tools/play/PlayWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <utility>

#include "rtl/Retry.h"

namespace play {
namespace {

// An error of a request about a window that is not there (a wrong --window-id) is answered by
// the check below instead of ending the process.
int gLastError = 0;
// Xlib's default error handler ends the process, so Adopt installs this one while it probes a
// window. The return value is ignored by Xlib; the code left in gLastError is the result.
int RememberError(Display*, XErrorEvent* event) {
  gLastError = event->error_code;
  return 0;
}

// The key's X name as the players' key table knows it ("space", "Left", "s"...), unshifted.
std::string KeyName(XKeyEvent* key) {
  // Index 0 ignores the modifiers, so Shift+S gives "s". A keysym without a name yields null,
  // which becomes the empty string that NextInput skips.
  const char* name = XKeysymToString(XLookupKeysym(key, 0));
  return name ? name : "";
}

}  // namespace

TPlayWindow::~TPlayWindow() {
  if (!FDisplay) return;
  // FOwn is set only by Create, so an adopted window outlives this object. FWindow is 0 once
  // NextInput has seen the window destroyed, which prevents a second destroy.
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
  Atom deleteAtom = XInternAtom(FDisplay, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(FDisplay, FWindow, &deleteAtom, 1);
  FDeleteAtom = deleteAtom;
  // The events must be selected before the window is mapped: otherwise MapNotify could be missed
  // and the loop below would wait for ever.
  XSelectInput(FDisplay, FWindow, KeyPressMask | StructureNotifyMask);
  XMapWindow(FDisplay, FWindow);
  // The player draws into the window: it must be mapped before the open.
  for (XEvent event;;) {
    // Blocks, and takes only structure events from the queue; a key pressed meanwhile stays there
    // for NextInput.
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
  XErrorHandler previous = XSetErrorHandler(RememberError);
  gLastError = 0;
  XWindowAttributes attributes;
  const bool exists = XGetWindowAttributes(FDisplay, id, &attributes) != 0;
  if (exists) XSelectInput(FDisplay, id, KeyPressMask);
  // XSelectInput has no reply, so its error may come later. The round trip brings it in while
  // RememberError is still installed.
  XSync(FDisplay, False);
  XSetErrorHandler(previous);
  if (!exists || gLastError) {
    *error = "there is no X11 window " + std::to_string(id);
    return false;
  }
  FWindow = id;
  return true;
}

int TPlayWindow::Descriptor() const { return FDisplay ? ConnectionNumber(FDisplay) : -1; }

// Xlib may read several events from the socket at once, so the descriptor can be quiet while some
// are still queued: call this until Happened is false before waiting on it. Events of no interest
// are dropped on the way.
TWindowInput TPlayWindow::NextInput() {
  while (FDisplay && XPending(FDisplay) > 0) {
    XEvent event;
    XNextEvent(FDisplay, &event);
    if (event.type == KeyPress) {
      if (std::string key = KeyName(&event.xkey); !key.empty())
        return {true, false, std::move(key)};
    } else if (event.type == ClientMessage &&
               static_cast<unsigned long>(event.xclient.data.l[0]) == FDeleteAtom) {
      return {true, true, ""};
    } else if (event.type == DestroyNotify && event.xdestroywindow.window == FWindow) {
      FWindow = 0;
      return {true, true, ""};
    }
  }
  return {};
}

void TPlayWindow::Resize(int width, int height) {
  if (!FDisplay || !FWindow) return;
  XResizeWindow(FDisplay, FWindow, width, height);
  // Without the flush the request could sit in Xlib's output buffer while the caller sleeps.
  XFlush(FDisplay);
}

}  // namespace play
