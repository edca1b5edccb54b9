// The play command's movie duration, read through MediaInfo: whatever bytes the file's name has,
// in the host's own "C" locale (the host sets none), and never waiting on what is no file.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "host/MovieDuration.h"
#include "tests/common/CommandRun.h"
#include "tests/common/ScratchFolder.h"

namespace {

TEST(MovieDurationTest, EveryNameOfARegularFileHasItsDuration) {
  SetMediaInfoAnswerer(std::string(KVX_BIN_DIR) + "/kinovex-host");
  const kvxtest::TScratchFolder folder("movie-duration");
  const std::string clip = folder.File("clip.mp4");
  const kvxtest::TCommandRun made = kvxtest::RunCommand(
      std::string(KVX_BIN_DIR) + "/kvx-mkclip --size 160x120 --duration 2 '" + clip + "'");
  ASSERT_EQ(0, made.ExitCode) << made.Err;
  // MediaInfo once opened a name only when the locale could spell it: ASCII alone here.
  for (const char* name : {"plain.mp4",
                           "Stra\xc3\x9f"
                           "e.mp4",
                           "\xe6\x98\xa0\xe5\x83\x8f.mp4", "not-utf8-\xff.mp4"}) {
    SCOPED_TRACE(name);
    const std::string path = folder.File(name);
    std::filesystem::copy_file(clip, path);
    const std::optional<double> seconds = MovieDurationSeconds(path);
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(2.0, *seconds, 0.05);
  }
  // A pipe without a writer would block the reading for ever; a folder has no duration.
  const std::string pipe = folder.File("pipe.mp4");
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  EXPECT_FALSE(MovieDurationSeconds(pipe).has_value());
  EXPECT_FALSE(MovieDurationSeconds(folder.Path()).has_value());
  EXPECT_FALSE(MovieDurationSeconds(folder.File("missing.mp4")).has_value());
}

}  // namespace

namespace {

// MediaInfo trusts an edit list's entry count: over a file whose edit list claims four billion
// entries it allocates gigabytes for tens of seconds. The question is asked of a child with a
// memory bound and a deadline, so it ends (with an answer or without one) and this process
// stays as small as it was; the file's format is still told.
TEST(MovieDurationTest, ABrokenEditListCostsTheHostNothing) {
  SetMediaInfoAnswerer(std::string(KVX_BIN_DIR) + "/kinovex-host");
  const kvxtest::TScratchFolder folder("movie-duration");
  const std::string clip = folder.File("elst.mp4");
  const kvxtest::TCommandRun made = kvxtest::RunCommand(
      std::string(KVX_BIN_DIR) + "/kvx-mkclip --size 160x120 --duration 1 --broken-edit-list '" +
      clip + "'");
  ASSERT_EQ(0, made.ExitCode) << made.Err;
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const std::optional<double> seconds = MovieDurationSeconds(clip);
  if (seconds) {
    EXPECT_NEAR(1.0, *seconds, 0.05);
  }
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kB more at the peak";
  std::printf("MediaInfo over a broken edit list: %s\n", seconds ? "a duration" : "no answer");
}

}  // namespace
