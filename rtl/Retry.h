// Retrying an operation that fails for a moment, with a pause that doubles between tries.
#pragma once

#include <cstdlib>
#include <functional>

namespace rtl {

// Calls attempt until it answers true, at most tries times; before the second call it sleeps
// firstPauseMs, and twice as long before each further one. True when an attempt succeeded.
bool RetryWithPauses(int tries, int firstPauseMs, const std::function<bool()>& attempt);

// The tries and first pause for reaching the X server: about 5 s in all.
constexpr int kXConnectTries = 10;
constexpr int kXConnectFirstPauseMs = 10;

// Opens a connection to the X server that DISPLAY names with openDisplay (Xlib's
// XOpenDisplay, linked or loaded). A busy server refuses new connections for a moment (its
// queue of them is full, and Xlib does not retry), so it tries again for about 5 s; without a
// DISPLAY it fails at once. Nil when no connection could be made.
template <class TDisplay>
TDisplay* ConnectToXServer(TDisplay* (*openDisplay)(const char*)) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  TDisplay* display = nullptr;
  RetryWithPauses(kXConnectTries, kXConnectFirstPauseMs,
                  [&] { return (display = openDisplay(nullptr)) != nullptr; });
  return display;
}

}  // namespace rtl
