// The host's video window: see HostWindow.h.
#include "host/HostWindow.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstring>

#include <cstdlib>

#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/Retry.h"

namespace {

constexpr const char* kNoDisplay =
    "cannot open the X display \"%s\": play needs an X server (set DISPLAY, or run it under "
    "xvfb-run)";
constexpr unsigned long kDoubleClickMs = 400;  // the usual desktop double-click time
constexpr long kEventMask = KeyPressMask | ButtonPressMask | StructureNotifyMask;
constexpr long kNetWmStateAdd = 1;
constexpr long kNetWmStateRemove = 0;

// Xlib's default handler ends the process on any protocol error; a late request on a window the
// player or the window manager already dropped is no reason to end the host.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }
// A broken connection is told by the play command itself (Xlib's text would come first).
int QuietIOError(Display*) { return 0; }

}  // namespace

THostWindow::THostWindow(int width, int height, const std::string& title)
    : rtl::TWinControl("HostWindow"), FTitle(title) {
  Width = width;
  Height = height;
  XInitThreads();
  FDisplay = rtl::ConnectToXServer(XOpenDisplay);
  if (!FDisplay) {
    const char* name = std::getenv("DISPLAY");
    throw rtl::Exception(rtl::Format(kNoDisplay, name ? name : ""));
  }
  XSetErrorHandler(IgnoreXError);
  XSetIOErrorHandler(QuietIOError);
  XSetIOErrorExitHandler(FDisplay, &THostWindow::NoteConnectionLost, this);
}

void THostWindow::NoteConnectionLost(Display*, void* window) {
  static_cast<THostWindow*>(window)->FConnectionLost = true;
}

THostWindow::~THostWindow() {
  if (FWindow) XDestroyWindow(FDisplay, FWindow);
  ReleaseHandle();
  XCloseDisplay(FDisplay);
}

uintptr_t THostWindow::CreateHandle() {
  const int screen = DefaultScreen(FDisplay);
  FWindow = XCreateSimpleWindow(FDisplay, RootWindow(FDisplay, screen), Left, Top,
                                static_cast<unsigned>(Width), static_cast<unsigned>(Height), 0,
                                BlackPixel(FDisplay, screen), BlackPixel(FDisplay, screen));
  XSelectInput(FDisplay, FWindow, kEventMask);
  FDeleteWindow = XInternAtom(FDisplay, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(FDisplay, FWindow, &FDeleteWindow, 1);
  XClassHint classHint{const_cast<char*>("kinovex-host"), const_cast<char*>("Kinovex")};
  XSetClassHint(FDisplay, FWindow, &classHint);
  SetTitle(FTitle);
  XMapWindow(FDisplay, FWindow);
  // Wait until the window is mapped: the player's first picture must find it on the screen.
  XEvent event;
  do {
    XWindowEvent(FDisplay, FWindow, StructureNotifyMask, &event);
  } while (event.type != MapNotify);
  XSetInputFocus(FDisplay, FWindow, RevertToParent, CurrentTime);
  XSync(FDisplay, False);
  return static_cast<uintptr_t>(FWindow);
}

void THostWindow::SetTitle(const std::string& title) {
  FTitle = title;
  if (!FWindow) return;
  const Atom utf8 = XInternAtom(FDisplay, "UTF8_STRING", False);
  const auto* bytes = reinterpret_cast<const unsigned char*>(title.c_str());
  const int length = static_cast<int>(title.size());
  XChangeProperty(FDisplay, FWindow, XInternAtom(FDisplay, "_NET_WM_NAME", False), utf8, 8,
                  PropModeReplace, bytes, length);
  XStoreName(FDisplay, FWindow, title.c_str());
  XFlush(FDisplay);
}

bool THostWindow::HasWindowManager() const {
  const Atom check = XInternAtom(FDisplay, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(FDisplay, DefaultRootWindow(FDisplay), check, 0, 1, False,
                                        XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                     count == 1;
  if (data) XFree(data);
  return found;
}

void THostWindow::SetFullScreen(bool fullScreen) {
  if (!FWindow || fullScreen == FFullScreen) return;
  FFullScreen = fullScreen;
  if (HasWindowManager()) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = FWindow;
    event.xclient.message_type = XInternAtom(FDisplay, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = fullScreen ? kNetWmStateAdd : kNetWmStateRemove;
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(FDisplay, "_NET_WM_STATE_FULLSCREEN", False));
    event.xclient.data.l[3] = 1;  // a normal application
    XSendEvent(FDisplay, DefaultRootWindow(FDisplay), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
  } else if (fullScreen) {
    Window root = 0;
    unsigned border = 0, depth = 0;
    XGetGeometry(FDisplay, FWindow, &root, &FSavedX, &FSavedY, &FSavedWidth, &FSavedHeight, &border, &depth);
    const int screen = DefaultScreen(FDisplay);
    XMoveResizeWindow(FDisplay, FWindow, 0, 0, static_cast<unsigned>(DisplayWidth(FDisplay, screen)),
                      static_cast<unsigned>(DisplayHeight(FDisplay, screen)));
    XRaiseWindow(FDisplay, FWindow);
  } else {
    XMoveResizeWindow(FDisplay, FWindow, FSavedX, FSavedY, FSavedWidth, FSavedHeight);
  }
  XFlush(FDisplay);
}

int THostWindow::DisplayDescriptor() const { return XConnectionNumber(FDisplay); }

TWindowInput THostWindow::Poll() {
  TWindowInput input;
  while (!FConnectionLost && XPending(FDisplay) > 0) {
    XEvent event;
    XNextEvent(FDisplay, &event);
    HandleEvent(event, input);
  }
  input.ConnectionLost = FConnectionLost;
  return input;
}

void THostWindow::HandleEvent(const XEvent& event, TWindowInput& input) {
  switch (event.type) {
    case KeyPress: {
      XKeyEvent key = event.xkey;
      KeySym symbol = NoSymbol;
      char text[8];
      XLookupString(&key, text, sizeof text, &symbol, nullptr);
      if (const char* name = symbol != NoSymbol ? XKeysymToString(symbol) : nullptr)
        input.Keys.emplace_back(name);
      break;
    }
    case ButtonPress:
      XSetInputFocus(FDisplay, FWindow, RevertToParent, CurrentTime);
      if (event.xbutton.button == Button1) {
        const unsigned long time = event.xbutton.time;
        const bool second = FLastClick != 0 && time >= FLastClick && time - FLastClick <= kDoubleClickMs;
        if (second) input.DoubleClicked = true;
        FLastClick = second ? 0 : time;  // a third click starts a new pair
      }
      break;
    case ConfigureNotify:
      Width = event.xconfigure.width;
      Height = event.xconfigure.height;
      break;
    case ClientMessage:
      if (static_cast<Atom>(event.xclient.data.l[0]) == FDeleteWindow) input.CloseRequested = true;
      break;
    default:
      break;
  }
}
