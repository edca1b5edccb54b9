// Every tool over every file of the damaged set (kvx-mkclip --damaged-set): each run must end
// within its deadline, by itself, with exit code 0 or with exit code 1 and a one-line message
// of the tool's own as its last line of error output, and without a sanitizer report. The set
// is split into shards, one CTest test each, so that the runs spread over the machine's cores.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/common/CommandRun.h"

namespace {

constexpr int kShards = 4;
constexpr int kDeadlineSeconds = 60;  // generous for a sanitizer build; a hang takes it all

struct TTool {
  const char* Name;
  const char* Options;  // before the file
};

const TTool kTools[] = {
    {"kvx-probe", ""},
    {"kvx-decode", ""},
#ifdef KVX_HAS_PLAY
    {"kvx-play", "--no-display --seconds 1"},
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
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// What is wrong with one run over path, "" when it ended as it should. A message names the tool
// or, as kvx-probe reports a file, the file.
std::string Verdict(const TTool& tool, const std::string& path, const kvxtest::TCommandRun& run) {
  if (run.Err.find("Sanitizer") != std::string::npos || run.Err.find("runtime error:") != std::string::npos)
    return "a sanitizer report:\n" + run.Err.substr(0, 3000);
  if (run.ExitCode == 124) return "still running after " + std::to_string(kDeadlineSeconds) + " s";
  if (run.ExitCode == 0) return std::string();
  if (run.ExitCode != 1) return "exit code " + std::to_string(run.ExitCode) + " (a crash or a signal):\n" + run.Err.substr(0, 2000);
  const std::string last = LastLine(run.Err);
  for (const std::string& head : {std::string(tool.Name) + ": ", path + ": "})
    if (last.rfind(head, 0) == 0 && last.size() > head.size()) return std::string();
  return "exit code 1 without a message of its own; last line: \"" + last + "\"";
}

class DamagedFilesShard : public testing::TestWithParam<int> {};

TEST_P(DamagedFilesShard, EveryToolEndsInTimeWithSuccessOrAClearError) {
  const std::vector<std::string> files = DamagedFiles();
  ASSERT_GE(files.size(), 300u) << "the damaged set is missing or short";
  for (size_t i = static_cast<size_t>(GetParam()); i < files.size(); i += kShards) {
    const std::string path = std::string(KVX_DAMAGED_DIR) + "/" + files[i];
    for (const TTool& tool : kTools) {
      const kvxtest::TCommandRun run = kvxtest::RunCommand("timeout -k 5 " + std::to_string(kDeadlineSeconds) + " " +
                                                           KVX_BIN_DIR + "/" + tool.Name + " " + tool.Options + " '" +
                                                           path + "' </dev/null >/dev/null");
      const std::string verdict = Verdict(tool, path, run);
      EXPECT_EQ(verdict, "") << tool.Name << " " << files[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, DamagedFilesShard, testing::Range(0, kShards));

}  // namespace
