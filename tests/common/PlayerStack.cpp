// The player suites' media stack; see PlayerStack.h.
#include "tests/common/PlayerStack.h"

#include "ffruntime/FFLoad.h"
#include "ffruntime/FFLog.h"
#include "ffruntime/SDLLoader.h"
#include "player/ROZorada.h"
#include "rtl/DynLib.h"

TROZorada* StartPlayerStack(std::string* error) {
  InitializeFFLog();
  InitializeSDLLoader();
  InitializeFFLoad();
  auto* player = new TROZorada();
  if (!player->LoadLibraries(L"", true)) {
    *error = player->LastError();
    delete player;
    return nullptr;
  }
  // The codec libraries under libavcodec keep allocations in their own globals, and libraries
  // under libavfilter keep thread-local data; one more reference keeps them (and SDL, whose own
  // allocations stay attributable to it) mapped to the end, so the leak checker of sanitizer
  // builds still sees those allocations as reachable after the loaders have let go.
  rtl::LoadLibrary(FFLoader()->LibraryFileName(libAVCodec));
  rtl::LoadLibrary(FFLoader()->LibraryFileName(libAVFilter));
  rtl::LoadLibrary(kSDLLibraryName);
  return player;
}

void StopPlayerStack(TROZorada* player) {
  delete player;
  FinalizeFFLoad();
  FinalizeSDLLoader();
  FinalizeFFLog();
}
