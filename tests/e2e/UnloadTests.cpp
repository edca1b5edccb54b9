// A short playback through the host that ends with Stop, the engine's shutdown and the module's
// unload: the host exits cleanly, and in the sanitizer tree nothing leaks or is used after free.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ffruntime/FFLoad.h"
#include "ffruntime/SDLLoader.h"
#include "tests/e2e/HostRun.h"

namespace {

// The media libraries preloaded into the host stay mapped when the plug-in unloads them, so that
// the allocations their own start-up made stay reachable through their globals and the leak
// checker reports only what is really lost (the plug-in's own code is unloaded as usual). The
// sanitizer's check of its place in the library order does not apply to a preloaded library.
std::string ResidentMediaLibraries() {
  std::string preload = "LD_PRELOAD='";
  for (int lib = 0; lib < FFLibraryCount; ++lib)
    preload += FFLoader()->LibraryFileName(static_cast<TFFLibrary>(lib)) + " ";
  preload += std::string(SDLLibraryName) + " libmediainfo.so.0' ";
  const char* asan = std::getenv("ASAN_OPTIONS");
  return preload + "ASAN_OPTIONS='" + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0' ";
}

TEST(Unload, StopShutdownAndModuleUnloadLeaveNothingBehind) {
  const std::string clip = e2e::MakeClip("unload.mp4", "--size 160x120 --duration 2");
  const kvxtest::TCommandRun run =
      kvxtest::RunCommand(ResidentMediaLibraries() + e2e::HostCommand("play '" + clip + "' --report --seconds 1.2"));
  EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("call=Shutdown"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("summary result=ok"), std::string::npos) << run.Out;
  for (const char* fault : {"AddressSanitizer", "LeakSanitizer", "runtime error", "Segmentation"})
    EXPECT_EQ(run.Err.find(fault), std::string::npos) << run.Err;
}

}  // namespace
