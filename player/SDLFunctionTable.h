// The player component's own table of SDL 1.2 entry points. The component copies them out of its
// SDL loader after a successful load and empties them when the load fails; every player thread
// (queues, clocks, decoder threads, the play thread) calls SDL only through this table, which is
// written on the owner's thread while no playback runs and read without locking afterwards.
#pragma once

// The loader's header also makes SDL_getenv and SDL_putenv names of entry points again.
#include "ffruntime/SDLLoader.h"

// The entry points in the loader's order, from SDL_Init to SDL_VideoDriverName. C(name, cName):
// an entry point that this platform's SDL takes from the C library, typed as cName.
#define KVX_PLAYER_SDL_ENTRY_POINTS(X, C)                                                       \
  X(SDL_Init) X(SDL_Quit) C(SDL_getenv, getenv) C(SDL_putenv, putenv) X(SDL_GetError)           \
  X(SDL_OpenAudio)                                                                              \
  X(SDL_PauseAudio) X(SDL_CloseAudio) X(SDL_MixAudio) X(SDL_PumpEvents) X(SDL_PeepEvents)       \
  X(SDL_PushEvent) X(SDL_EventState) X(SDL_GetVideoInfo) X(SDL_SetVideoMode) X(SDL_UpdateRect)  \
  X(SDL_WM_SetCaption) X(SDL_MapRGB) X(SDL_FillRect) X(SDL_CreateYUVOverlay)                    \
  X(SDL_LockYUVOverlay) X(SDL_UnlockYUVOverlay) X(SDL_DisplayYUVOverlay) X(SDL_FreeYUVOverlay)  \
  X(SDL_CreateMutex) X(SDL_mutexP) X(SDL_mutexV) X(SDL_DestroyMutex) X(SDL_CreateCond)          \
  X(SDL_DestroyCond) X(SDL_CondSignal) X(SDL_CondWaitTimeout) X(SDL_CondWait)                   \
  X(SDL_CreateThread) X(SDL_WaitThread) X(SDL_AudioDriverName) X(SDL_VideoDriverName)

struct TSDLFunctionTable {
#define KVX_DECLARE_SDL_ENTRY(name) decltype(&::name) name = nullptr;
#define KVX_DECLARE_SDL_C_ENTRY(name, cName) decltype(&::cName) name = nullptr;
  KVX_PLAYER_SDL_ENTRY_POINTS(KVX_DECLARE_SDL_ENTRY, KVX_DECLARE_SDL_C_ENTRY)
#undef KVX_DECLARE_SDL_ENTRY
#undef KVX_DECLARE_SDL_C_ENTRY

  // Takes the loader's 37 entry points.
  void CopyFrom(const TSDLLoader& loader);
  // Empties every entry point.
  void Clear();
  // True when the table holds a loaded SDL (every entry point set).
  bool IsComplete() const;
};
