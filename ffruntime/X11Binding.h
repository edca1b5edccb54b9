// Entry points of libX11, bound at run time like the media libraries, so that a host without an
// X server or without libX11 can still load the plug-in and play without a display.
//
// LoadX11 loads "libX11.so.6" by its plain name and binds the list below on first use; later
// calls answer the first result. The library stays loaded to the end of the process: SDL's x11
// driver holds it too, and an error handler of ours may be installed in it. The variables live
// in namespace ff under the function's own name (ff::XOpenDisplay); they are written once, under
// the unit's lock, before LoadX11 answers true, and read without locking afterwards. Any thread.
#pragma once

#include <X11/Xlib.h>

#include "ffruntime/EntryPoints.h"

#define KVX_X11_ENTRIES(X, O, T) \
  X(XOpenDisplay)                \
  X(XCloseDisplay)               \
  X(XSelectInput)                \
  X(XGetWindowAttributes)        \
  X(XPending)                    \
  X(XNextEvent)                  \
  X(XSetErrorHandler)            \
  X(XSetIOErrorHandler)          \
  O(XSetIOErrorExitHandler)      \
  X(XSync)

KVX_DECLARE_BINDING(x11, KVX_X11_ENTRIES)

// This platform's file name of libX11.
inline constexpr const char* kX11LibraryName = "libX11.so.6";

// Loads and binds libX11 once; false (with the reason in *error when given) when it cannot.
bool LoadX11(std::string* error = nullptr);
