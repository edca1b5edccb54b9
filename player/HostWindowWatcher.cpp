// The host-window watcher; see HostWindowWatcher.h.
//
// X errors are reported to one process-wide handler. A watched window can go away at any time
// (the host closes it), and the default handler ends the process on the BadWindow or
// BadDrawable that follows (the watcher's own requests, or SDL's drawing into the window on
// SDL's connection), so a handler of ours is installed with the first guard or watcher
// connection, before SDL opens its connection: it swallows the errors of the watchers' own
// connections and those about a guarded window on any connection (noting the window as failed),
// and hands every other error to the handler that was there before ours (Xlib's, or the host's),
// so nobody else's errors change meaning.
//
// A connection that breaks (the server ends, or closes a client's connection on xkill) goes to
// the one process-wide IO error handler and then to the connection's exit handler, whose
// default ends the process from whatever thread noticed, unloading the libraries under the
// other threads. SDL's IO handler is worse: whichever connection broke, it forgets its own
// display and crashes at its next event pump. So the watchers' and SDL's connections get an exit
// handler of ours that only notes the loss, our IO handler is kept above SDL's (SDL's is never
// called), and the IO errors of other connections (the host's) go to the handler that was there
// before ours. A lost connection is not touched again except to close it (Xlib answers every
// call on it at once).
#include "player/HostWindowWatcher.h"

#include <SDL/SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

#include "ffruntime/X11Binding.h"
#include "player/base/SDLFunctionTable.h"
#include "rtl/Retry.h"
#include "rtl/SyncObjs.h"

namespace {

constexpr long kWatchedEvents = StructureNotifyMask | ExposureMask;

// The watchers' connections, the guarded windows and the handler ours replaced; guarded by
// gDisplaysLock, a leaf lock (also taken by the error handler, which Xlib calls on the thread of
// the failing request).
rtl::TLock gDisplaysLock;
std::vector<Display*> gDisplays KVX_GUARDED_BY(gDisplaysLock);
std::vector<unsigned long> gWatchedWindows
    KVX_GUARDED_BY(gDisplaysLock);  // one entry per guard of the window
std::vector<unsigned long> gFailedWindows
    KVX_GUARDED_BY(gDisplaysLock);  // guarded windows an X error was about
XErrorHandler gPreviousHandler KVX_GUARDED_BY(gDisplaysLock) = nullptr;
bool gHandlerInstalled KVX_GUARDED_BY(gDisplaysLock) = false;
// The IO side: the connections that broke, SDL's connections of its last start, and the IO
// handler ours replaced (the host's, or Xlib's), all guarded by gDisplaysLock.
std::vector<Display*> gLostDisplays KVX_GUARDED_BY(gDisplaysLock);
std::vector<Display*> gSDLDisplays KVX_GUARDED_BY(gDisplaysLock);
XIOErrorHandler gPreviousIOHandler KVX_GUARDED_BY(gDisplaysLock) = nullptr;
bool gIOHandlerInstalled KVX_GUARDED_BY(gDisplaysLock) = false;
// Set while this thread runs our handler: a handler installed above ours that hands errors on
// (SDL's does) would otherwise bring an error back to ours, which must not loop.
thread_local bool tInHandler = false;

bool IsGuarded(unsigned long window) KVX_REQUIRES(gDisplaysLock) {
  return std::find(gWatchedWindows.begin(), gWatchedWindows.end(), window) != gWatchedWindows.end();
}

// The errors that say a window is not there (BadWindow, BadDrawable), about a guarded one.
bool AboutAGuardedWindow(const XErrorEvent* event) KVX_REQUIRES(gDisplaysLock) {
  return (event->error_code == BadWindow || event->error_code == BadDrawable) &&
         IsGuarded(event->resourceid);
}

int WatcherErrorHandler(Display* display, XErrorEvent* event) {
  if (tInHandler) return 0;
  XErrorHandler previous;
  {
    rtl::TLockGuard guard(gDisplaysLock);
    if (AboutAGuardedWindow(event)) {
      if (std::find(gFailedWindows.begin(), gFailedWindows.end(), event->resourceid) ==
          gFailedWindows.end())
        gFailedWindows.push_back(event->resourceid);
      return 0;
    }
    if (std::find(gDisplays.begin(), gDisplays.end(), display) != gDisplays.end()) return 0;
    previous = gPreviousHandler;
  }
  tInHandler = true;
  const int result = previous ? previous(display, event) : 0;
  tInHandler = false;
  return result;
}

bool Contains(const std::vector<Display*>& displays, Display* display) {
  return std::find(displays.begin(), displays.end(), display) != displays.end();
}

// The exit handler of our connections: the loss is noted and the thread returns to its call,
// which Xlib then ends at once.
void NoteLostConnection(Display* display, void*) {
  rtl::TLockGuard guard(gDisplaysLock);
  if (!Contains(gLostDisplays, display)) gLostDisplays.push_back(display);
}

int WatcherIOErrorHandler(Display* display) {
  XIOErrorHandler previous;
  {
    rtl::TLockGuard guard(gDisplaysLock);
    if (Contains(gDisplays, display) || Contains(gSDLDisplays, display)) return 0;
    previous = gPreviousIOHandler;
  }
  return previous ? previous(display) : 0;
}

// Puts our IO handler on top. The handler found the first time is the one other connections'
// losses go to; any found later is SDL's (its start puts it over ours), which is dropped.
void InstallIOHandler() KVX_REQUIRES(gDisplaysLock) {
  const XIOErrorHandler current = ff::XSetIOErrorHandler(WatcherIOErrorHandler);
  if (!gIOHandlerInstalled && current != WatcherIOErrorHandler) {
    gPreviousIOHandler = current;
    gIOHandlerInstalled = true;
  }
}

// Our exit handler on a connection (libX11 1.7 and later; older ones end the process as ever).
void KeepLossOf(Display* display) {
  if (display && ff::XSetIOErrorExitHandler)
    ff::XSetIOErrorExitHandler(display, NoteLostConnection, nullptr);
}

// Puts our handler in place, once: the handler found then is the one errors about other
// resources go to. A handler put over ours later stays on top: SDL's (installed when it sets a
// video mode, taken away at SDL_Quit) hands on what it does not want to the one it found, ours,
// and a host's is the host's choice; making it our previous one would let SDL's and ours call
// each other. Ours is put back only when a restore took it away (the one below it is current
// again).
void InstallHandler() KVX_REQUIRES(gDisplaysLock) {
  const XErrorHandler current = ff::XSetErrorHandler(WatcherErrorHandler);
  if (current == WatcherErrorHandler) return;
  if (!gHandlerInstalled) {
    gPreviousHandler = current;
    gHandlerInstalled = true;
    return;
  }
  if (current == gPreviousHandler) return;
  ff::XSetErrorHandler(current);
}

void AddWatchedWindow(unsigned long window) {
  rtl::TLockGuard guard(gDisplaysLock);
  InstallHandler();
  gWatchedWindows.push_back(window);
}

void RemoveWatchedWindow(unsigned long window) {
  rtl::TLockGuard guard(gDisplaysLock);
  const auto found = std::find(gWatchedWindows.begin(), gWatchedWindows.end(), window);
  if (found != gWatchedWindows.end()) gWatchedWindows.erase(found);
  if (!IsGuarded(window))
    gFailedWindows.erase(std::remove(gFailedWindows.begin(), gFailedWindows.end(), window),
                         gFailedWindows.end());
}

void RegisterDisplay(Display* display) {
  KeepLossOf(display);
  rtl::TLockGuard guard(gDisplaysLock);
  gDisplays.push_back(display);
  InstallHandler();
  InstallIOHandler();
}

void UnregisterDisplay(Display* display) {
  rtl::TLockGuard guard(gDisplaysLock);
  gDisplays.erase(std::remove(gDisplays.begin(), gDisplays.end(), display), gDisplays.end());
  gLostDisplays.erase(std::remove(gLostDisplays.begin(), gLostDisplays.end(), display),
                      gLostDisplays.end());
}

// Whether display, or one of SDL's connections, broke.
bool LostConnection(Display* display) {
  rtl::TLockGuard guard(gDisplaysLock);
  if (Contains(gLostDisplays, display)) return true;
  for (Display* sdl : gSDLDisplays)
    if (Contains(gLostDisplays, sdl)) return true;
  return false;
}

// An own connection with the error handler in place; nil when X cannot be reached.
Display* OpenWatcherDisplay() {
  if (!LoadX11()) return nullptr;
  Display* display = rtl::ConnectToXServer(ff::XOpenDisplay);
  if (display) RegisterDisplay(display);
  return display;
}

void CloseWatcherDisplay(Display* display) {
  ff::XCloseDisplay(display);
  UnregisterDisplay(display);
}

bool WindowSize(Display* display, Window window, int* width, int* height) {
  XWindowAttributes attributes{};
  if (!ff::XGetWindowAttributes(display, window, &attributes)) return false;
  *width = attributes.width;
  *height = attributes.height;
  return true;
}

void PushEvent(const TSDLFunctionTable& sdl, SDL_Event event) { sdl.SDL_PushEvent(&event); }

}  // namespace

THostWindowWatcher::~THostWindowWatcher() { Stop(); }

bool THostWindowWatcher::Start(uintptr_t window) {
  Stop();
  FGone = false;
  FConnectionLost = false;
  Display* display = OpenWatcherDisplay();
  if (!display) return false;
  if (!WindowSize(display, window, &FWidth, &FHeight)) {
    CloseWatcherDisplay(display);
    return false;
  }
  ff::XSelectInput(display, window, kWatchedEvents);
  ff::XSync(display, False);
  FDisplay = display;
  FWindow = window;
  FPlayedInto = window;
  AddWatchedWindow(window);
  return true;
}

void THostWindowWatcher::Stop() {
  CloseConnection();
  if (FPlayedInto) RemoveWatchedWindow(FPlayedInto);
  FPlayedInto = 0;
}

void THostWindowWatcher::CloseConnection() {
  if (!FDisplay) return;
  CloseWatcherDisplay(FDisplay);
  FDisplay = nullptr;
  FWindow = 0;
}

void THostWindowWatcher::Poll(const TSDLFunctionTable& sdl) {
  if (!FDisplay) return;
  if (LostConnection(FDisplay)) {
    // The server is gone (or closed one of our connections): nothing can be drawn any more.
    CloseConnection();
    FGone = true;
    FConnectionLost = true;
    SDL_Event event{};
    event.type = SDL_QUIT;
    PushEvent(sdl, event);
    return;
  }
  bool resized = false;
  bool exposed = false;
  bool destroyed = false;
  while (ff::XPending(FDisplay) > 0) {
    XEvent event;
    ff::XNextEvent(FDisplay, &event);
    if (event.xany.window != FWindow) continue;
    switch (event.type) {
      case ConfigureNotify:
        if (event.xconfigure.width != FWidth || event.xconfigure.height != FHeight) {
          FWidth = event.xconfigure.width;
          FHeight = event.xconfigure.height;
          resized = true;
        }
        break;
      case Expose:
        exposed = true;
        break;
      case DestroyNotify:
        destroyed = true;
        break;
      default:
        break;
    }
  }
  if (LostConnection(FDisplay)) return Poll(sdl);  // it broke while its events were read
  if (resized) {
    SDL_Event event{};
    event.type = SDL_VIDEORESIZE;
    event.resize.w = FWidth;
    event.resize.h = FHeight;
    PushEvent(sdl, event);
  }
  if (exposed && !resized) {
    SDL_Event event{};
    event.type = SDL_VIDEOEXPOSE;
    PushEvent(sdl, event);
  }
  // Gone (or refused to someone's request about it): nothing can be drawn any more, so the
  // event loop is told as of a window SDL made and that was closed.
  if (destroyed || HostWindowFailed(FPlayedInto)) {
    CloseConnection();
    FGone = true;
    SDL_Event event{};
    event.type = SDL_QUIT;
    PushEvent(sdl, event);
  }
}

void GuardHostWindow(uintptr_t window) {
  if (window && LoadX11()) AddWatchedWindow(window);
}

void UnguardHostWindow(uintptr_t window) {
  if (window) RemoveWatchedWindow(window);
}

bool HostWindowFailed(uintptr_t window) {
  rtl::TLockGuard guard(gDisplaysLock);
  return window &&
         std::find(gFailedWindows.begin(), gFailedWindows.end(), window) != gFailedWindows.end();
}

THostWindowProbe ProbeHostWindow(uintptr_t window) {
  Display* display = OpenWatcherDisplay();
  if (!display) return wpNoDisplay;
  GuardHostWindow(window);  // the request below may be refused
  int width = 0, height = 0;
  const bool found = WindowSize(display, window, &width, &height);
  CloseWatcherDisplay(display);
  UnguardHostWindow(window);
  return found ? wpPresent : wpMissing;
}

bool HostWindowClientSize(uintptr_t window, int* width, int* height) {
  Display* display = OpenWatcherDisplay();
  if (!display) return false;
  const bool found = WindowSize(display, window, width, height);
  CloseWatcherDisplay(display);
  return found;
}

void PrepareForSDLConnections() {
  if (!LoadX11()) return;
  rtl::TLockGuard guard(gDisplaysLock);
  InstallIOHandler();
}

void GuardSDLConnections(const TSDLFunctionTable& sdl) {
  if (!LoadX11()) return;
  SDL_SysWMinfo info{};
  SDL_VERSION(&info.version);
  const bool x11 =
      sdl.SDL_GetWMInfo && sdl.SDL_GetWMInfo(&info) > 0 && info.subsystem == SDL_SYSWM_X11;
  Display* displays[] = {x11 ? info.info.x11.display : nullptr,
                         x11 ? info.info.x11.gfxdisplay : nullptr};
  for (Display* display : displays) KeepLossOf(display);
  rtl::TLockGuard guard(gDisplaysLock);
  for (Display* old : gSDLDisplays)
    gLostDisplays.erase(std::remove(gLostDisplays.begin(), gLostDisplays.end(), old),
                        gLostDisplays.end());
  gSDLDisplays.clear();
  for (Display* display : displays)
    if (display) gSDLDisplays.push_back(display);
  InstallIOHandler();
}
