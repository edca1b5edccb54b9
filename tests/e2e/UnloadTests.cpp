// A short playback through the host that ends with Stop, the engine's shutdown and the module's
// unload: the host exits cleanly, and in the sanitizer tree nothing leaks or is used after free.
#include <gtest/gtest.h>

#include "tests/e2e/HostRun.h"

namespace {

TEST(Unload, StopShutdownAndModuleUnloadLeaveNothingBehind) {
  const std::string clip = e2e::MakeClip("unload.mp4", "--size 160x120 --duration 2");
  const kvxtest::TCommandRun run =
      kvxtest::RunCommand(e2e::HostCommand("play '" + clip + "' --report --seconds 1.2"));
  EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("call=Shutdown"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("summary result=ok"), std::string::npos) << run.Out;
  for (const char* fault : {"AddressSanitizer", "LeakSanitizer", "runtime error", "Segmentation"})
    EXPECT_EQ(run.Err.find(fault), std::string::npos) << run.Err;
}

}  // namespace
