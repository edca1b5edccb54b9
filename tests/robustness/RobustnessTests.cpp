// Every tool over every file of the damaged set (kvx-mkclip --damaged-set): each run must end
// within its deadline, by itself, with exit code 0 or with exit code 1 and a one-line message
// of the tool's own as its last line of error output, and without a sanitizer report. The set
// is split into shards, one CTest test each, so that the runs spread over the machine's cores.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/CommandRun.h"

namespace {

constexpr int kShards = 4;
constexpr int kRunsAtOnce = 4;
#ifdef KVX_ROBUSTNESS_STRIDE
constexpr size_t kStride = KVX_ROBUSTNESS_STRIDE;  // every n-th file only (set by the build)
#else
constexpr size_t kStride = 1;
#endif                                // per shard: kvx-play waits in real time, which costs no core
constexpr int kDeadlineSeconds = 60;  // generous for a sanitizer build; a hang takes it all

struct TTool {
  const char* Name;
  const char* Options;  // before the file
};

const TTool kTools[] = {
    {"kvx-probe", ""},
    {"kvx-decode", ""},
#ifdef KVX_HAS_PLAY
    {"kvx-play", "--no-display --audio-driver dummy --seconds 0.5"},
#endif
};

std::vector<std::string> DamagedFiles() {
  std::ifstream list(std::string(KVX_DAMAGED_DIR) + "/damaged.txt");
  std::vector<std::string> names;
  for (std::string name; std::getline(list, name);)
    if (!name.empty()) names.push_back(name);
  return names;
}

std::string LastLine(const std::string& text) {
  const size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return std::string();
  const size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// What is wrong with one run over path, "" when it ended as it should. A message names the tool
// or, as kvx-probe reports a file, the file.
std::string Verdict(const TTool& tool, const std::string& path, const kvxtest::TCommandRun& run) {
  if (run.Err.find("Sanitizer") != std::string::npos ||
      run.Err.find("runtime error:") != std::string::npos)
    return "a sanitizer report:\n" + run.Err.substr(0, 3000);
  if (run.ExitCode == 124) return "still running after " + std::to_string(kDeadlineSeconds) + " s";
  if (run.ExitCode == 0) return std::string();
  if (run.ExitCode != 1)
    return "exit code " + std::to_string(run.ExitCode) + " (a crash or a signal):\n" +
           run.Err.substr(0, 2000);
  const std::string last = LastLine(run.Err);
  for (const std::string& head : {std::string(tool.Name) + ": ", path + ": "})
    if (last.rfind(head, 0) == 0 && last.size() > head.size()) return std::string();
  return "exit code 1 without a message of its own; last line: \"" + last + "\"";
}

class DamagedFilesShard : public testing::TestWithParam<int> {};

TEST_P(DamagedFilesShard, EveryToolEndsInTimeWithSuccessOrAClearError) {
  const std::vector<std::string> files = DamagedFiles();
  ASSERT_GE(files.size(), 300u) << "the damaged set is missing or short";
  std::atomic<size_t> next{static_cast<size_t>(GetParam()) * kStride};
  std::mutex lock;
  std::vector<std::string> failures;  // guarded by lock
  auto work = [&] {
    for (size_t i = next.fetch_add(kShards * kStride); i < files.size();
         i = next.fetch_add(kShards * kStride)) {
      const std::string path = std::string(KVX_DAMAGED_DIR) + "/" + files[i];
      for (const TTool& tool : kTools) {
        const kvxtest::TCommandRun run = kvxtest::RunCommand(
            "timeout -k 5 " + std::to_string(kDeadlineSeconds) + " " + KVX_BIN_DIR + "/" +
            tool.Name + " " + tool.Options + " '" + path + "' </dev/null >/dev/null");
        const std::string verdict = Verdict(tool, path, run);
        if (verdict.empty()) continue;
        std::lock_guard<std::mutex> guard(lock);
        failures.push_back(std::string(tool.Name) + " " + files[i] + ": " + verdict);
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kRunsAtOnce; ++t) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

INSTANTIATE_TEST_SUITE_P(Shards, DamagedFilesShard, testing::Range(0, kShards));

#ifdef KVX_HAS_PLAY
// A short soak: sessions one after another on two files with random commands (reopens among
// them), none ending late. Without display, so that a sanitizer tree on two cores keeps within
// the stall bound; kvx-play's own tests step and seek exactly in a window.
TEST(Soak, RandomSessionsEndInTime) {
  const std::string media = KVX_MEDIA_DIR;
  const kvxtest::TCommandRun run =
      kvxtest::RunCommand(std::string("timeout -k 5 120 ") + KVX_BIN_DIR +
                          "/kvx-play --soak 4 --seed 7 --no-display --audio-driver dummy '" +
                          media + "/h264_aac.mp4' '" + media + "/mpeg4_pcm.avi'");
  EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.rfind("soak operations=", 0), 0u) << run.Out;
  EXPECT_NE(run.Out.find(" failed=0 "), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find(" stalls=0 "), std::string::npos) << run.Out;
}
#endif

}  // namespace
