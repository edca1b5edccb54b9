// The host-window watcher; see HostWindowWatcher.h.
//
// X errors are reported to one process-wide handler. A watched window can go away at any time
// (the host closes it), and the default handler ends the process on the BadWindow or
// BadDrawable that follows (the watcher's own requests, or SDL's drawing into the window on
// SDL's connection), so once a watcher connection has been made a handler of ours is installed:
// it swallows the errors of the watchers' own connections and those about a watched window on
// any connection, and hands every other error to the handler it replaced (SDL's or Xlib's), so
// nobody else's errors change meaning.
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

// The watchers' connections and the handler ours replaced; guarded by gDisplaysLock, a leaf lock
// (also taken by the error handler, which Xlib calls on the thread of the failing request).
std::mutex gDisplaysLock;
std::vector<Display*> gDisplays;
std::vector<unsigned long> gWatchedWindows;  // one entry per watcher that holds the window
XErrorHandler gPreviousHandler = nullptr;

bool AboutAWatchedWindow(const XErrorEvent* event) {
  return (event->error_code == BadWindow || event->error_code == BadDrawable) &&
         std::find(gWatchedWindows.begin(), gWatchedWindows.end(), event->resourceid) != gWatchedWindows.end();
}

int WatcherErrorHandler(Display* display, XErrorEvent* event) {
  XErrorHandler previous;
  {
    std::lock_guard<std::mutex> guard(gDisplaysLock);
    if (std::find(gDisplays.begin(), gDisplays.end(), display) != gDisplays.end()) return 0;
    if (AboutAWatchedWindow(event)) return 0;
    previous = gPreviousHandler;
  }
  return previous ? previous(display, event) : 0;
}

void AddWatchedWindow(unsigned long window) {
  std::lock_guard<std::mutex> guard(gDisplaysLock);
  gWatchedWindows.push_back(window);
}

void RemoveWatchedWindow(unsigned long window) {
  std::lock_guard<std::mutex> guard(gDisplaysLock);
  const auto found = std::find(gWatchedWindows.begin(), gWatchedWindows.end(), window);
  if (found != gWatchedWindows.end()) gWatchedWindows.erase(found);
}

void RegisterDisplay(Display* display) {
  std::lock_guard<std::mutex> guard(gDisplaysLock);
  gDisplays.push_back(display);
  const XErrorHandler current = ff::XSetErrorHandler(WatcherErrorHandler);
  if (current != WatcherErrorHandler) gPreviousHandler = current;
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
  if (destroyed) CloseConnection();
}

bool HostWindowClientSize(uintptr_t window, int* width, int* height) {
  Display* display = OpenWatcherDisplay();
  if (!display) return false;
  const bool found = WindowSize(display, window, width, height);
  CloseWatcherDisplay(display);
  return found;
}
