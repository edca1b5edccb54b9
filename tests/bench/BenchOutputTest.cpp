// kvx-bench's lines as a script reading them relies on: every metric line has its keys in
// order, figures are numbers or "none", and the summary counts the metrics that have a goal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/CommandRun.h"

namespace {

std::string Bench(const std::string& arguments) {
  return std::string(KVX_BIN_DIR) + "/kvx-bench " + arguments;
}

bool IsFigure(const std::string& text) {
  if (text == "none") return true;
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return !text.empty() && *end == 0;
}

// Takes "key=" off the front of rest and the value up to the next blank; false when absent.
bool TakeField(std::string& rest, const std::string& key, std::string* value) {
  if (rest.rfind(key + "=", 0) != 0) return false;
  const size_t end = rest.find(' ');
  *value = rest.substr(key.size() + 1,
                       end == std::string::npos ? std::string::npos : end - key.size() - 1);
  rest = end == std::string::npos ? "" : rest.substr(end + 1);
  return true;
}

// Checks one metric line; sets hasGoal. An empty result means the line is well-formed.
std::string MetricLineFault(const std::string& line, bool* hasGoal) {
  std::string rest = line, value;
  if (!TakeField(rest, "metric", &value) || value.empty()) return "no metric id";
  if (rest.rfind("what=\"", 0) != 0) return "no what";
  const size_t close = rest.find('"', 6);
  if (close == std::string::npos || close == 6 || rest.size() < close + 2) return "what not closed";
  rest = rest.substr(close + 2);
  for (const char* key : {"player", "limit", "ratio"})
    if (!TakeField(rest, key, &value) || !IsFigure(value)) return std::string("bad ") + key;
  if (rest.rfind("goal=none", 0) == 0) {
    *hasGoal = false;
  } else if (rest.rfind("goal<=", 0) == 0 || rest.rfind("goal>=", 0) == 0) {
    *hasGoal = true;
    const std::string goal = rest.substr(
        6, rest.find(' ') == std::string::npos ? std::string::npos : rest.find(' ') - 6);
    if (!IsFigure(goal) || goal == "none") return "bad goal";
  } else {
    return "no goal";
  }
  // The rest are key=figure pairs.
  std::istringstream extras(
      rest.substr(rest.find(' ') == std::string::npos ? rest.size() : rest.find(' ')));
  std::string pair;
  while (extras >> pair) {
    const size_t equals = pair.find('=');
    if (equals == std::string::npos || equals == 0 || !IsFigure(pair.substr(equals + 1)))
      return "bad extra " + pair;
  }
  return "";
}

// The cheap metrics only (the others play in real time); each asked for prints its line.
TEST(BenchOutput, QuickRunPrintsOneWellFormedLinePerMetricAndACountingSummary) {
  const std::string media = std::string(KVX_BIN_DIR) + "/../bench-media-test";
  const kvxtest::TCommandRun run =
      kvxtest::RunCommand(Bench("--quick --repeat 1 --only P2,P3,P4 --media '" + media + "'"));
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  std::istringstream lines(run.Out);
  std::string line;
  std::vector<std::string> ids;
  int withGoal = 0;
  std::string summary;
  while (std::getline(lines, line)) {
    ASSERT_TRUE(summary.empty()) << "a line after the summary: " << line;
    if (line.rfind("summary ", 0) == 0) {
      summary = line;
      continue;
    }
    bool hasGoal = false;
    const std::string fault = MetricLineFault(line, &hasGoal);
    EXPECT_EQ(fault, "") << line;
    withGoal += hasGoal;
    ids.push_back(line.substr(7, line.find(' ') - 7));
  }
  for (const char* id : {"P2", "P3", "P4"})
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id << " missing from\n"
                                                                << run.Out;
  int met = -1, of = -1;
  ASSERT_EQ(std::sscanf(summary.c_str(), "summary met=%d of %d", &met, &of), 2) << run.Out;
  EXPECT_EQ(of, withGoal);
  EXPECT_GE(met, 0);
  EXPECT_LE(met, of);
}

TEST(BenchOutput, UnknownMetricIsAUsageError) {
  const kvxtest::TCommandRun run = kvxtest::RunCommand(Bench("--only P1,P9"));
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Err.find("P9"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Out, "");
  EXPECT_NE(run.Err.find("usage: kvx-bench"), std::string::npos) << run.Err;
}

}  // namespace
