// The host window of the playback tests: a real X11 window on the test's own display connection
// (Xvfb in CI), which the player draws into through SDL_WINDOWID, and what a user would see in
// it, read back with XGetImage: the frame code of the picture shown and where the picture lies
// inside its black borders. Used by the test's main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/framecode/FrameCode.h"

struct _XDisplay;

namespace playback {

class TTestWindow {
 public:
  // A mapped window of the given size with a grey background (so that borders the player does
  // not paint are seen); throws std::runtime_error without an X server.
  TTestWindow(int width, int height);
  ~TTestWindow();
  TTestWindow(const TTestWindow&) = delete;
  TTestWindow& operator=(const TTestWindow&) = delete;

  uintptr_t Id() const { return FWindow; }
  // Resizes the window as a window manager would, and waits until the server has done it.
  void Resize(int width, int height);
  int Width() const { return FWidth; }
  // Destroys the window now, as a host closing it would, whoever draws into it; the connection
  // stays open until the destructor (after it has stopped the suite's player), so that no other
  // client is given the window's id meanwhile.
  void Close();
  // Unmaps and maps the window again, which exposes it.
  void Hide();
  void Show();
  int Height() const { return FHeight; }

  // What the window shows now: its BGRA pixels, top row first.
  std::vector<uint8_t> Pixels();
  // The frame code of the picture shown now (with the picture's area inside the borders).
  framecode::TReading ReadFrame();
  // The pixel at x, y of the latest Pixels() or ReadFrame(), as 0xRRGGBB.
  uint32_t PixelAt(int x, int y) const;

 private:
  _XDisplay* FDisplay = nullptr;
  unsigned long FWindow = 0;
  bool FClosed = false;
  int FWidth = 0;
  int FHeight = 0;
  std::vector<uint8_t> FLast;  // the latest grab
};

}  // namespace playback
