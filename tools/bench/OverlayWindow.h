// The bare display of the limit loops: SDL 1.2 video started inside an X window (SDL_WINDOWID,
// as the player does with the host's window), a video surface of the window's size and one YV12
// overlay of the picture's size; Show copies a decoded 4:2:0 picture into the overlay and displays
// it over the whole surface. SDL goes through the player's SDL table (the same loaded library).
// kvx-bench's main thread; SDL is process-wide, so only one screen exists at a time and never
// while a player plays.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

#include "player/base/SDLFunctionTable.h"

class TOverlayWindow {
 public:
  explicit TOverlayWindow(const TSDLFunctionTable& sdl) : FSDL(sdl) {}
  ~TOverlayWindow();  // frees the overlay and shuts SDL down
  TOverlayWindow(const TOverlayWindow&) = delete;
  TOverlayWindow& operator=(const TOverlayWindow&) = delete;

  // SDL video in window, a surface and an overlay of width x height. False with the reason.
  bool Open(uintptr_t window, int width, int height, std::string* error);
  // Copies a YUV 4:2:0 picture of the overlay's size into it and displays it.
  bool Show(const AVFrame* frame);

 private:
  const TSDLFunctionTable& FSDL;
  SDL_Surface* FScreen = nullptr;
  SDL_Overlay* FOverlay = nullptr;
  bool FStarted = false;
};
