// The component's video output: the surface in the window, the size of the overlays made for
// it, the display's full-screen size, the host's window and the video hook's converter. One record
// per component, which outlives every playback; the playback's units reach it through their
// context.
#pragma once

#include <cstdint>
#include <memory>

#include <SDL/SDL.h>

#include "ffruntime/FFUtils.h"
#include "rtl/SyncObjs.h"

struct TVideoOutput {
  // Play thread (under ScreenLock for the surface), reset by the playback reset.
  SDL_Surface* Screen = nullptr;
  int OverlayWidth = 0;
  int OverlayHeight = 0;
  // Owner (InitSDL / Open): the display's current mode (0 x 0 when there is none) and the
  // host's window (0: SDL's own window).
  int FullScreenWidth = 0;
  int FullScreenHeight = 0;
  uintptr_t WindowHandle = 0;
  // The play thread's surface updates (SDL_SetVideoMode, SDL_UpdateRect, the overlay's display).
  rtl::TCriticalSection ScreenLock;
  // The video decoder thread's converter between pictures and the video hook's bitmap.
  std::unique_ptr<TFormatConverter> HookConverter = std::make_unique<TFormatConverter>();
};
