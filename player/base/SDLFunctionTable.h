// The player component's own table of SDL 1.2 entry points. The component copies them out of its
// SDL loader after a successful load and empties them when the load fails; every player thread
// (queues, clocks, decoder threads, the play thread) calls SDL only through this table, which is
// written on the owner's thread while no playback runs and read without locking afterwards.
#pragma once

// The loader's list (KVX_SDL_ENTRIES) names the entry points once for both; its header also makes
// SDL_getenv and SDL_putenv names of entry points again.
#include "ffruntime/SDLLoader.h"

struct SDL_SysWMinfo;

struct TSDLFunctionTable {
#define KVX_DECLARE_SDL_ENTRY(name) decltype(&::name) name = nullptr;
#define KVX_DECLARE_SDL_C_ENTRY(name, cName) decltype(&::cName) name = nullptr;
  KVX_SDL_ENTRIES(KVX_DECLARE_SDL_ENTRY, KVX_DECLARE_SDL_C_ENTRY)
#undef KVX_DECLARE_SDL_ENTRY
#undef KVX_DECLARE_SDL_C_ENTRY

  // Not one of the loader's entry points and not required: answers SDL's own X connections,
  // so that their loss can be handled (HostWindowWatcher.h). Taken from the loader's library.
  int (*SDL_GetWMInfo)(SDL_SysWMinfo* info) = nullptr;

  // Takes every entry point of the loader.
  void CopyFrom(const TSDLLoader& loader);
  // Empties every entry point.
  void Clear();
  // True when the table holds a loaded SDL (every entry point set).
  bool IsComplete() const;
};
