// A damaged camera file whose edit list claims four billion entries: the player opens it at
// once (it reads an edit list by its box's size), and the host takes the movie's length from the
// engine rather than from MediaInfo, which would allocate gigabytes over it for tens of
// seconds. So it plays at once with its length shown, also under a 1 GB address-space limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "tests/e2e/HostRun.h"

namespace {

// The sanitizers' shadow memory alone needs far more than the limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr const char* kAddressSpaceLimit = "";
#else
constexpr const char* kAddressSpaceLimit = "ulimit -v 1048576; ";
#endif
constexpr double kGenerousSeconds = 15;  // the command to its first words of playing, loaded tree

TEST(E2E, ABrokenEditListPlaysAtOnceWithItsLength) {
  const std::string clip =
      e2e::MakeClip("elst.mp4", "--size 160x120 --duration 2 --broken-edit-list");
  const auto start = std::chrono::steady_clock::now();
  kvxtest::TCommandStream host(kAddressSpaceLimit +
                               e2e::HostCommand("play '" + clip + "' --seconds 1"));
  std::string line, playing;
  double seconds = -1;
  while (host.ReadLine(line))
    if (line.rfind("Playing ", 0) == 0) {
      playing = line;
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  const kvxtest::TCommandRun run = host.Finish();
  e2e::ExpectCleanEnd(run, 0);
  EXPECT_NE(playing.find("elst.mp4 (0:02)."), std::string::npos) << run.Out << run.Err;
  EXPECT_GE(seconds, 0);
  EXPECT_LT(seconds, kGenerousSeconds);
  std::printf("the broken edit list plays %.2f s after the command\n", seconds);
}

}  // namespace
