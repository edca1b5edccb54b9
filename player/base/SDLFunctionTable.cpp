// Copy and reset of the component's SDL entry points (owner's thread, no playback running).
#include "player/base/SDLFunctionTable.h"

#include "rtl/DynLib.h"

void TSDLFunctionTable::CopyFrom(const TSDLLoader& loader) {
// The variadic tail swallows the C name that some entries carry, so one macro serves both kinds;
// table and loader use the same field name.
#define KVX_COPY_SDL_ENTRY(name, ...) name = loader.name;
  KVX_SDL_ENTRIES(KVX_COPY_SDL_ENTRY, KVX_COPY_SDL_ENTRY)
#undef KVX_COPY_SDL_ENTRY
  SDL_GetWMInfo = loader.Handle() ? reinterpret_cast<decltype(SDL_GetWMInfo)>(
                                        rtl::GetProcAddress(loader.Handle(), "SDL_GetWMInfo"))
                                  : nullptr;
}

void TSDLFunctionTable::Clear() {
#define KVX_CLEAR_SDL_ENTRY(name, ...) name = nullptr;
  KVX_SDL_ENTRIES(KVX_CLEAR_SDL_ENTRY, KVX_CLEAR_SDL_ENTRY)
#undef KVX_CLEAR_SDL_ENTRY
  SDL_GetWMInfo = nullptr;
}

bool TSDLFunctionTable::IsComplete() const {
  bool complete = true;
// A single null entry makes the result false for good; SDL_GetWMInfo is outside the list, so its
// absence does not count.
#define KVX_CHECK_SDL_ENTRY(name, ...) complete = complete && name != nullptr;
  KVX_SDL_ENTRIES(KVX_CHECK_SDL_ENTRY, KVX_CHECK_SDL_ENTRY)
#undef KVX_CHECK_SDL_ENTRY
  return complete;
}
