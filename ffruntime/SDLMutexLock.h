// TSDLMutexLock: holds an SDL 1.2 mutex for a scope, through the entry points of whichever SDL
// table the caller has (the loader's or the player's own: any with SDL_mutexP and SDL_mutexV).
// SDL's mutex type is declared a capability here, so fields can name the SDL mutex that guards
// them (KVX_GUARDED_BY) and clang's thread-safety check follows the guard. Used on any thread.
#pragma once

#include <SDL/SDL.h>

#include "rtl/ThreadAnnotations.h"

struct KVX_CAPABILITY("mutex") SDL_mutex;

class KVX_SCOPED_CAPABILITY TSDLMutexLock {
 public:
  // Locks mutex with sdl.SDL_mutexP; a null mutex (a queue without one) is left alone.
  template <class TSDLTable>
  TSDLMutexLock(const TSDLTable& sdl, SDL_mutex* mutex) KVX_ACQUIRE(mutex)
      : FMutex(mutex), FUnlock(sdl.SDL_mutexV) {
    if (FMutex) sdl.SDL_mutexP(FMutex);
  }
  ~TSDLMutexLock() KVX_RELEASE() {
    if (FMutex) FUnlock(FMutex);
  }
  TSDLMutexLock(const TSDLMutexLock&) = delete;
  TSDLMutexLock& operator=(const TSDLMutexLock&) = delete;

 private:
  SDL_mutex* FMutex;
  decltype(&::SDL_mutexV) FUnlock;
};
