// The limit loops' display; see OverlayWindow.h.
#include "tools/bench/OverlayWindow.h"

#include <cstdlib>

#include "ffruntime/AVUtilBinding.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

// The player's surface flags: hardware surface, asynchronous blit, hardware acceleration,
// resizable.
constexpr uint32_t kSurfaceFlags = SDL_HWSURFACE | SDL_ASYNCBLIT | SDL_HWACCEL | SDL_RESIZABLE;

}  // namespace

TOverlayWindow::~TOverlayWindow() {
  // The overlay must go before SDL_Quit. The surface is not freed here because SDL_Quit releases
  // it.
  if (FOverlay) FSDL.SDL_FreeYUVOverlay(FOverlay);
  if (FStarted) FSDL.SDL_Quit();
}

bool TOverlayWindow::Open(uintptr_t window, int width, int height, std::string* error) {
  // SDL 1.2 reads this variable while it starts video, so it is needed only around SDL_Init and is
  // removed straight after, on failure too.
  setenv("SDL_WINDOWID", std::to_string(window).c_str(), 1);
  unsetenv("SDL_VIDEODRIVER");
  const bool started = FSDL.SDL_Init(SDL_INIT_VIDEO) == 0;
  unsetenv("SDL_WINDOWID");
  if (!started) {
    *error = std::string("SDL_Init: ") + FSDL.SDL_GetError();
    return false;
  }
  // Set before the surface and overlay are made, so the destructor shuts SDL down even if either
  // fails.
  FStarted = true;
  FScreen = FSDL.SDL_SetVideoMode(width, height, 0, kSurfaceFlags);
  if (FScreen) FOverlay = FSDL.SDL_CreateYUVOverlay(width, height, SDL_YV12_OVERLAY, FScreen);
  // Covers both failures, as without a surface no overlay is attempted.
  if (!FOverlay) {
    *error = std::string("SDL video: ") + FSDL.SDL_GetError();
    return false;
  }
  return true;
}

bool TOverlayWindow::Show(const AVFrame* frame) {
  if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) return false;
  // The copy below does not scale, so a picture whose size differs from the overlay's is refused.
  if (frame->width != FOverlay->w || frame->height != FOverlay->h) return false;
  FSDL.SDL_LockYUVOverlay(FOverlay);
  // YV12 keeps V before U.
  uint8_t* planes[4] = {FOverlay->pixels[0], FOverlay->pixels[2], FOverlay->pixels[1], nullptr};
  // Pitches are swapped like the planes, so each row length stays with its own plane.
  int pitches[4] = {FOverlay->pitches[0], FOverlay->pitches[2], FOverlay->pitches[1], 0};
  ff::av_image_copy(planes, pitches, const_cast<const uint8_t**>(frame->data), frame->linesize,
                    AV_PIX_FMT_YUV420P, frame->width, frame->height);
  FSDL.SDL_UnlockYUVOverlay(FOverlay);
  // The target is the whole surface; SDL stretches the overlay if the sizes differ.
  SDL_Rect rect{0, 0, static_cast<Uint16>(FScreen->w), static_cast<Uint16>(FScreen->h)};
  FSDL.SDL_DisplayYUVOverlay(FOverlay, &rect);
  return true;
}
