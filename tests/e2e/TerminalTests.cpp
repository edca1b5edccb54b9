// kinovex-host play as a person runs it on a terminal: in a terminal of 80 columns (tmux) the
// status line is redrawn in place, one line that fits, however long the movie plays and pauses
// (kvx-play's as well); with its output going to a pipe it prints its messages only, nothing
// periodic.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "tests/common/FileContents.h"
#include "tests/e2e/HostRun.h"

namespace {

using namespace std::chrono_literals;

constexpr int kColumns = 80;

// The lines of text, without their line feeds.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool IsStatusLine(const std::string& line) {
  return line.rfind("playing ", 0) == 0 || line.rfind("paused ", 0) == 0;
}

// A tmux server of this test alone (its own socket, no configuration), ended with the object.
class TTmux {
 public:
  TTmux() : FSocket("kvx-e2e-" + std::to_string(getpid())) {}
  ~TTmux() { Run("kill-server"); }
  TTmux(const TTmux&) = delete;
  TTmux& operator=(const TTmux&) = delete;

  kvxtest::TCommandRun Run(const std::string& arguments) const {
    return kvxtest::RunCommand("tmux -L " + FSocket + " -f /dev/null " + arguments);
  }
  // What the pane shows, row by row.
  std::vector<std::string> Screen() const { return Lines(Run("capture-pane -p -t kvx").Out); }
  // The same with each line that wrapped joined again.
  std::vector<std::string> JoinedScreen() const {
    return Lines(Run("capture-pane -p -J -t kvx").Out);
  }

 private:
  std::string FSocket;
};

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The minute and second of a status line ("paused  0:19 / 0:25 ..."), in seconds; -1 for none.
int StatusSecond(const std::string& line) {
  int minutes = 0, seconds = 0;
  char state[16] = {};
  if (std::sscanf(line.c_str(), "%15s %d:%d", state, &minutes, &seconds) != 3) return -1;
  return minutes * 60 + seconds;
}

TEST(Terminal, TwentySecondsOfPlayingLeaveOneStatusLineThatFitsEightyColumns) {
  const std::string clip = e2e::MakeClip("terminal.mp4", "--size 160x120 --duration 25");
  const std::string err = e2e::Scratch().File("terminal.err");
  const std::string ended = e2e::Scratch().File("terminal.exit");
  // Paused at the end: the paused line, with the picture's place, is the longest.
  const std::string host =
      e2e::HostCommand("play '" + clip + "' --seconds 22 --script '10:pause;11:play;19:pause'") +
      " 2>'" + err + "'; echo $? >'" + ended + "'";
  TTmux tmux;
  const kvxtest::TCommandRun started =
      tmux.Run("new-session -d -s kvx -x " + std::to_string(kColumns) + " -y 24 " + Quoted(host));
  if (started.ExitCode != 0) GTEST_SKIP() << "tmux cannot start: " << started.Err;
  // Until the last pause shows (some 20 s of playing), at most 40 s.
  const auto deadline = std::chrono::steady_clock::now() + 40s;
  std::vector<std::string> screen;
  std::string status;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(500ms);
    screen = tmux.Screen();
    status.clear();
    for (const std::string& line : screen)
      if (IsStatusLine(line)) status = line;
    if (status.rfind("paused ", 0) == 0 && StatusSecond(status) >= 15) break;
  }
  std::string shown;
  int statusLines = 0;
  for (const std::string& line : screen) {
    shown += line + "\n";
    if (IsStatusLine(line)) ++statusLines;
  }
  EXPECT_EQ(statusLines, 1) << shown;
  EXPECT_LE(status.size(), static_cast<size_t>(kColumns)) << shown;
  EXPECT_EQ(status.rfind("paused ", 0), 0u) << shown;
  EXPECT_GE(StatusSecond(status), 15) << shown;
  EXPECT_NE(status.find(" / 0:25"), std::string::npos) << shown;
  // Nothing after it on the screen: a line that wrapped would go on in the next row.
  size_t last = screen.size();
  while (last > 0 && screen[last - 1].empty()) --last;
  ASSERT_GT(last, 0u) << shown;
  EXPECT_EQ(screen[last - 1], status) << shown;
  // No message wrapped either (the start-up lines included).
  for (std::string line : tmux.JoinedScreen()) {
    line.erase(line.find_last_not_of(' ') + 1);
    EXPECT_LE(line.size(), static_cast<size_t>(kColumns)) << line;
  }
  // The host ends by itself, cleanly.
  while (kvxtest::ReadFile(ended).empty() && std::chrono::steady_clock::now() < deadline + 10s)
    std::this_thread::sleep_for(200ms);
  kvxtest::TCommandRun run;
  run.ExitCode = std::atoi(kvxtest::ReadFile(ended).c_str());
  run.Err = kvxtest::ReadFile(err);
  e2e::ExpectCleanEnd(run, 0);
}

// kvx-play's line too: paused, with the picture's place, it is at its longest (it wrapped at 80
// columns, each redraw adding a row). Above it, the file with its length and the main keys.
TEST(Terminal, KvxPlaysPausedStatusLineStaysOneLineAtEightyColumns) {
  const std::string clip = e2e::MakeClip("tool-terminal.mp4", "--size 160x120 --duration 4");
  const std::string ended = e2e::Scratch().File("tool-terminal.exit");
  const std::string play = std::string(KVX_BIN_DIR) + "/kvx-play '" + clip +
                           "' --paused --no-audio --seconds 3 2>/dev/null; echo $? >'" + ended +
                           "'; sleep 60";
  TTmux tmux;
  const kvxtest::TCommandRun started =
      tmux.Run("new-session -d -s kvx -x " + std::to_string(kColumns) + " -y 24 " + Quoted(play));
  if (started.ExitCode != 0) GTEST_SKIP() << "tmux cannot start: " << started.Err;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (kvxtest::ReadFile(ended).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(200ms);
  ASSERT_EQ(kvxtest::ReadFile(ended), "0\n");
  std::string shown;
  int statusRows = 0;
  for (const std::string& line : tmux.Screen()) {
    shown += line + "\n";
    if (IsStatusLine(line)) ++statusRows;
    EXPECT_LE(line.size(), static_cast<size_t>(kColumns)) << line;
  }
  EXPECT_EQ(statusRows, 1) << shown;
  EXPECT_NE(shown.find("picture 0 at 0:00.000"), std::string::npos) << shown;
  EXPECT_EQ(shown.rfind("Playing " + clip + " (0:04).\nKeys: ", 0), 0u) << shown;
}

TEST(Terminal, WithoutATerminalOnlyTheMessagesArePrinted) {
  const std::string clip = e2e::MakeClip("pipe.mp4", "--size 160x120 --duration 4");
  const kvxtest::TCommandRun run = kvxtest::RunCommand(
      e2e::HostCommand("play '" + clip + "' --seconds 2 --script '1:pause;1.5:play'"));
  e2e::ExpectCleanEnd(run, 0);
  const std::vector<std::string> lines = Lines(run.Out);
  ASSERT_EQ(lines.size(), 2u) << run.Out;
  EXPECT_EQ(lines[0], "Playing " + clip + " (0:04).") << run.Out;
  EXPECT_EQ(lines[1].rfind("Keys: ", 0), 0u) << run.Out;
}

}  // namespace
