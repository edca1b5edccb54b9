// Fuzz target: the player's open and decode path on an in-memory file: the input is opened as
// a file, its best streams get their codecs, decoders and filter graphs, and every packet is
// decoded, as kvx-decode's core run does. Nothing may crash, hang or leak.
#include <cstdint>

#include "ffruntime/FFLoad.h"
#include "ffruntime/FFLog.h"
#include "ffruntime/SDLLoader.h"
#include "player/ROZorada.h"
#include "tests/fuzz/MemoryFile.h"
#include "tools/decode/CoreRun.h"

namespace {

TROZorada* gPlayer = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeFFLog();
  InitializeSDLLoader();
  InitializeFFLoad();
  FFLogger()->SetLogLevel(llQuiet);
  gPlayer = new TROZorada;
  return gPlayer->LoadLibraries(L"", true) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kvxfuzz::TMemoryFile file(data, size);
  TDecodeOptions options;
  options.File = file.Path();
  RunCore(*gPlayer, options);
  return 0;
}
