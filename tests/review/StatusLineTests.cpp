// The status line fitted to the terminal's width: the parts go in their order (the progress bar
// first, the place last), and a line that still does not fit is cut, never longer than the width.
#include <gtest/gtest.h>

#include <cstdlib>

#include "review/StatusLine.h"

namespace {

const std::vector<TStatusPart> kPaused = {
    {"paused  0:03 / 0:25"}, {"[###---] 12%", 5}, {"picture 86 at 0:03.440", 2},
    {"speed 1.00x", 4},      {"full screen", 3},  {""}};

TEST(StatusLine, DropsTheProgressBarFirstThenTheSpeedAndCutsWhatStillDoesNotFit) {
  const struct {
    size_t width;
    const char* line;
  } cases[] = {
      {200, "paused  0:03 / 0:25  [###---] 12%  picture 86 at 0:03.440  speed 1.00x  full screen"},
      {83, "paused  0:03 / 0:25  [###---] 12%  picture 86 at 0:03.440  speed 1.00x  full screen"},
      {82, "paused  0:03 / 0:25  picture 86 at 0:03.440  speed 1.00x  full screen"},
      {68, "paused  0:03 / 0:25  picture 86 at 0:03.440  full screen"},
      {55, "paused  0:03 / 0:25  picture 86 at 0:03.440"},
      {42, "paused  0:03 / 0:25"},
      {10, "paused  0:"},
      {0, ""},
  };
  for (const auto& c : cases) {
    const std::string line = FitStatusLine(kPaused, c.width);
    EXPECT_EQ(line, c.line) << c.width;
    EXPECT_LE(line.size(), c.width);
  }
}

TEST(StatusLine, TakesTheColumnsFromTheEnvironmentWithoutATerminal) {
  setenv("COLUMNS", "57", 1);
  EXPECT_EQ(TerminalColumns(-1), 57u);
  setenv("COLUMNS", "wide", 1);
  EXPECT_EQ(TerminalColumns(-1), 80u);
  unsetenv("COLUMNS");
  EXPECT_EQ(TerminalColumns(-1), 80u);
}

}  // namespace
