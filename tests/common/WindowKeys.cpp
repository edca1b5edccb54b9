/*
 * Builds a key event by hand and sends it straight to one window, whatever has the focus.
 */
#include "tests/common/WindowKeys.h"

namespace kvxtest {

void PressKey(Display* display, Window window, KeySym key) {
  XEvent event{};
  event.xkey.type = KeyPress;
  event.xkey.display = display;
  event.xkey.window = window;
  event.xkey.root = DefaultRootWindow(display);
  event.xkey.keycode = XKeysymToKeycode(display, key);
  event.xkey.same_screen = True;
  XSendEvent(display, window, True, KeyPressMask, &event);
  // Without this the event could wait in Xlib's output buffer.
  XFlush(display);
}

}  // namespace kvxtest
