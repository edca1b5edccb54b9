// The host-window watcher: with SDL_WINDOWID, SDL 1.2 draws into the host's X11 window but
// selects no input on it, so it never hears that the window was resized or exposed. The watcher
// keeps its own X display connection, selects StructureNotifyMask and ExposureMask on the host
// window (any number of clients may select these; ButtonPressMask is the host's alone and is
// never selected) and, polled by the play loop, turns a size change into SDL_VIDEORESIZE and an
// expose into SDL_VIDEOEXPOSE for the play thread's event loop.
//
// While a watcher or a guard exists for a window (from Start to Stop, also after the window is
// gone; from GuardHostWindow to UnguardHostWindow), the process-wide X error handler passes over
// the errors about that window on every connection and notes the window as failed: SDL's
// requests about a window the host has closed, or never had, must not end the process. The
// player guards its window before SDL opens its connection, so SDL's own handler (which hands
// on what it does not want) finds ours below it; errors about other resources go to the handler
// that was there before ours.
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
  // sdl. A destroyed window, or one an X error was about, ends the watching (its errors stay
  // passed over until Stop), sets WindowGone and pushes SDL_QUIT; so does the loss of this
  // connection or of SDL's, which also sets ConnectionLost.
  void Poll(const TSDLFunctionTable& sdl);
  // The window was destroyed or refused while watched (until the next Start).
  bool WindowGone() const { return FGone; }
  // ... because the X connection was lost (the server ended, or closed ours or SDL's).
  bool ConnectionLost() const { return FConnectionLost; }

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
  bool FGone = false;
  bool FConnectionLost = false;
};

// Passes over the X errors about window on every connection, and notes them, until as many
// UnguardHostWindow calls as guards were made; nothing for window 0 or without libX11. Any
// thread.
void GuardHostWindow(uintptr_t window);
void UnguardHostWindow(uintptr_t window);
// Whether an X error was about window while it was guarded (the mark goes with the last guard).
bool HostWindowFailed(uintptr_t window);

// SDL's X connections, whose loss must neither end the process nor reach SDL's own IO handler
// (which forgets its display whichever connection broke, and crashes at its next event pump).
// PrepareForSDLConnections goes before SDL_Init (our IO handler is then the one SDL's start
// finds and puts back at SDL_Quit), GuardSDLConnections right after it: SDL's connections get
// our exit handler, and ours is put back above SDL's. A loss is then only noted, and the
// watcher ends the playback. The caller's thread, while no playback runs.
void PrepareForSDLConnections();
void GuardSDLConnections(const TSDLFunctionTable& sdl);

enum THostWindowProbe : int32_t { wpPresent, wpMissing, wpNoDisplay };
// Whether window exists, asked on a short connection of its own (whose error about it ends
// nothing); wpNoDisplay when X cannot be reached. Any thread.
THostWindowProbe ProbeHostWindow(uintptr_t window);

// The client size of an X11 window, through a short connection of its own; false when X cannot
// be reached or the window does not exist. Any thread.
bool HostWindowClientSize(uintptr_t window, int* width, int* height);
