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
#include "player/HostWindowWatcher.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "ffruntime/X11Binding.h"
#include "player/SDLFunctionTable.h"
#include "rtl/Retry.h"

namespace {

constexpr long kWatchedEvents = StructureNotifyMask | ExposureMask;

// The watchers' connections, the guarded windows and the handler ours replaced; guarded by
// gDisplaysLock, a leaf lock (also taken by the error handler, which Xlib calls on the thread of
// the failing request).
std::mutex gDisplaysLock;
std::vector<Display*> gDisplays;
std::vector<unsigned long> gWatchedWindows;  // one entry per guard of the window
std::vector<unsigned long> gFailedWindows;   // guarded windows an X error was about
XErrorHandler gPreviousHandler = nullptr;
bool gHandlerInstalled = false;
// Set while this thread runs our handler: a handler installed above ours that hands errors on
// (SDL's does) would otherwise bring an error back to ours, which must not loop.
thread_local bool tInHandler = false;

bool IsGuarded(unsigned long window) {
  return std::find(gWatchedWindows.begin(), gWatchedWindows.end(), window) != gWatchedWindows.end();
}

// The errors that say a window is not there (BadWindow, BadDrawable), about a guarded one.
bool AboutAGuardedWindow(const XErrorEvent* event) {
  return (event->error_code == BadWindow || event->error_code == BadDrawable) &&
         IsGuarded(event->resourceid);
}

int WatcherErrorHandler(Display* display, XErrorEvent* event) {
  if (tInHandler) return 0;
  XErrorHandler previous;
  {
    std::lock_guard<std::mutex> guard(gDisplaysLock);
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

// Puts our handler in place, once: the handler found then is the one errors about other
// resources go to. A handler put over ours later stays on top: SDL's (installed when it sets a
// video mode, taken away at SDL_Quit) hands on what it does not want to the one it found, ours,
// and a host's is the host's choice; making it our previous one would let SDL's and ours call
// each other. Ours is put back only when a restore took it away (the one below it is current
// again). Under gDisplaysLock.
void InstallHandler() {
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
  std::lock_guard<std::mutex> guard(gDisplaysLock);
  InstallHandler();
  gWatchedWindows.push_back(window);
}

void RemoveWatchedWindow(unsigned long window) {
  std::lock_guard<std::mutex> guard(gDisplaysLock);
  const auto found = std::find(gWatchedWindows.begin(), gWatchedWindows.end(), window);
  if (found != gWatchedWindows.end()) gWatchedWindows.erase(found);
  if (!IsGuarded(window))
    gFailedWindows.erase(std::remove(gFailedWindows.begin(), gFailedWindows.end(), window),
                         gFailedWindows.end());
}

void RegisterDisplay(Display* display) {
  std::lock_guard<std::mutex> guard(gDisplaysLock);
  gDisplays.push_back(display);
  InstallHandler();
}

void UnregisterDisplay(Display* display) {
  std::lock_guard<std::mutex> guard(gDisplaysLock);
  gDisplays.erase(std::remove(gDisplays.begin(), gDisplays.end(), display), gDisplays.end());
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
  std::lock_guard<std::mutex> guard(gDisplaysLock);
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
