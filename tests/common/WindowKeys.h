// A key pressed in a window as the window system delivers it: for the tests that drive a program
// through its X window (the host, kvx-play).
#pragma once

#include <X11/Xlib.h>

namespace kvxtest {

// Sends a KeyPress of key to window on display, and flushes it.
void PressKey(Display* display, Window window, KeySym key);

}  // namespace kvxtest
