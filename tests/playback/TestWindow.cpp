// The playback tests' X11 window; see TestWindow.h.
#include "tests/playback/TestWindow.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/Xutil.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "rtl/Retry.h"
#include "tests/playback/PlaybackHarness.h"

namespace {

// Opens a real window on a private X connection and turns what it shows into bytes a test can
// check. Requests that change the window are followed by a wait for the server, so a test goes on
// with the new state. A grab fills FLast with FWidth by FHeight pixels; frame-code reading and
// single-pixel lookups work on that buffer, so a lookup needs a grab first.
constexpr unsigned long kGrey = 0x808080;
constexpr int kBytesPerPixel = 4;

// Waits for the first event of a type on the window (the server's answer to a request).
void WaitForEvent(Display* display, Window window, int type) {
  XEvent event;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // A check that finds no event also flushes Xlib's output buffer, so a map or unmap request still
  // queued there reaches the server.
  while (std::chrono::steady_clock::now() < deadline) {
    while (XCheckTypedWindowEvent(display, window, type, &event)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

namespace playback {

TTestWindow::TTestWindow(int width, int height) : FWidth(width), FHeight(height) {
  FDisplay = rtl::ConnectToXServer(XOpenDisplay);
  if (!FDisplay) throw std::runtime_error("no X display (run the tests under Xvfb)");
  const int screen = DefaultScreen(FDisplay);
  FWindow =
      XCreateSimpleWindow(FDisplay, RootWindow(FDisplay, screen), 0, 0, width, height, 0, 0, kGrey);
  // Tests run in parallel on one X server and their windows overlap: the window's picture is
  // kept off screen, so that a grab reads this window's own pixels, not those of one above it.
  XCompositeRedirectWindow(FDisplay, FWindow, CompositeRedirectAutomatic);
  // Selected before mapping: without StructureNotifyMask the server would not report the MapNotify
  // awaited below, nor the later UnmapNotify.
  XSelectInput(FDisplay, FWindow, StructureNotifyMask | ExposureMask);
  XMapWindow(FDisplay, FWindow);
  WaitForEvent(FDisplay, FWindow, MapNotify);
  XSync(FDisplay, False);
}

TTestWindow::~TTestWindow() {
  // Playback ends before the window and the connection go, even after Close(), since closing the
  // connection frees the window's id for reuse.
  StopPlayingInto(FWindow);
  if (!FClosed) XDestroyWindow(FDisplay, FWindow);
  XCloseDisplay(FDisplay);
}

void TTestWindow::Close() {
  if (FClosed) return;
  XDestroyWindow(FDisplay, FWindow);
  XSync(FDisplay, False);
  FClosed = true;
}

void TTestWindow::Resize(int width, int height) {
  XResizeWindow(FDisplay, FWindow, width, height);
  XSync(FDisplay, False);
  for (;;) {
    XWindowAttributes attributes;
    XGetWindowAttributes(FDisplay, FWindow, &attributes);
    if (attributes.width == width && attributes.height == height) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Stored only once the server reports the new size: Pixels() grabs this area, and XGetImage
  // fails for one reaching outside the window.
  FWidth = width;
  FHeight = height;
}

void TTestWindow::Hide() {
  XUnmapWindow(FDisplay, FWindow);
  WaitForEvent(FDisplay, FWindow, UnmapNotify);
}

void TTestWindow::Show() {
  XMapWindow(FDisplay, FWindow);
  WaitForEvent(FDisplay, FWindow, MapNotify);
  XSync(FDisplay, False);
}

std::vector<uint8_t> TTestWindow::Pixels() {
  XImage* image = XGetImage(FDisplay, FWindow, 0, 0, FWidth, FHeight, AllPlanes, ZPixmap);
  if (!image) throw std::runtime_error("XGetImage failed");
  FLast.assign(static_cast<size_t>(FWidth) * FHeight * kBytesPerPixel, 0);
  for (int y = 0; y < FHeight; y++)
    for (int x = 0; x < FWidth; x++) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // At width 320, x = 2, y = 1 starts at byte (320 + 2) * 4 = 1288.
      uint8_t* out = &FLast[(static_cast<size_t>(y) * FWidth + x) * kBytesPerPixel];
      out[0] = pixel & 0xFF;
      out[1] = (pixel >> 8) & 0xFF;
      out[2] = (pixel >> 16) & 0xFF;
      out[3] = 0xFF;
    }
  XDestroyImage(image);
  return FLast;
}

framecode::TReading TTestWindow::ReadFrame() {
  Pixels();
  return framecode::ReadFrameCode(FLast.data(), FWidth, FHeight, FWidth * kBytesPerPixel);
}

uint32_t TTestWindow::PixelAt(int x, int y) const {
  // Throws std::out_of_range when the offset lies past the latest grab, or before the first one.
  const uint8_t* p = &FLast.at((static_cast<size_t>(y) * FWidth + x) * kBytesPerPixel);
  // Bytes 10, 20, 30 (hex) in memory give 0x302010.
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

}  // namespace playback
