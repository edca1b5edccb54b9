// The host-window watcher: with SDL_WINDOWID, SDL 1.2 draws into the host's X11 window but
// selects no input on it, so it never hears that the window was resized or exposed. The watcher
// keeps its own X display connection, selects StructureNotifyMask and ExposureMask on the host
// window (any number of clients may select these; ButtonPressMask is the host's alone and is
// never selected) and, polled by the play loop, turns a size change into SDL_VIDEORESIZE and an
// expose into SDL_VIDEOEXPOSE for the play thread's event loop.
//
// While a watcher exists for a window (from Start to Stop, also after the window is gone), the
// process-wide X error handler passes over the errors about that window on every connection:
// SDL's drawing into a window the host has closed must not end the process.
//
// The play thread alone starts, polls and stops a watcher; its connection is used by no other
// thread. libX11 is bound at run time (ffruntime/X11Binding.h): without it, or without an X
// server, Start answers false and playback goes on without resize and expose handling.
#pragma once

#include <cstdint>

struct _XDisplay;
struct TSDLFunctionTable;

class THostWindowWatcher {
 public:
  THostWindowWatcher() = default;
  ~THostWindowWatcher();
  THostWindowWatcher(const THostWindowWatcher&) = delete;
  THostWindowWatcher& operator=(const THostWindowWatcher&) = delete;

  // Opens the connection and starts watching window; false when X cannot be reached or the
  // window does not exist.
  bool Start(uintptr_t window);
  void Stop();
  bool Active() const { return FDisplay != nullptr; }

  // Takes every pending event of the connection and pushes at most one SDL_VIDEORESIZE (with
  // the latest size, when it differs from the size last seen) and one SDL_VIDEOEXPOSE through
  // sdl. A destroyed window ends the watching (its errors stay passed over until Stop).
  void Poll(const TSDLFunctionTable& sdl);

  // The size last seen, for tests and the play loop.
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }

 private:
  void CloseConnection();

  _XDisplay* FDisplay = nullptr;
  unsigned long FWindow = 0;
  unsigned long FPlayedInto = 0;  // the window whose errors are passed over
  int FWidth = 0;
  int FHeight = 0;
};

// The client size of an X11 window, through a short connection of its own; false when X cannot
// be reached or the window does not exist. Any thread.
bool HostWindowClientSize(uintptr_t window, int* width, int* height);
