// Inputs that block in the kernel and files with nothing to play, through the host: the host's
// open waits on its main thread, and q in its window, SIGTERM and --seconds still end it soon
// (bounds generous for the sanitizer trees; tools/blocked-input-latency measures the release
// tree); a recording cut after its header ends with the reason. And every byte string that names
// a file plays, in the host and in every tool that takes a file.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/SlowPipe.h"
#include "tests/common/WindowKeys.h"
#include "tests/e2e/HostRun.h"

namespace {

using TClock = std::chrono::steady_clock;
using kvxtest::PressKey;

double SecondsSince(TClock::time_point start) {
  return std::chrono::duration<double>(TClock::now() - start).count();
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A pipe without writer ended by SIGTERM, one that stalls after 10 KB ended by q in the window, a
// 1 KB/s one ended by --seconds 1: the host ends with 0, soon, and says it stopped.
TEST(E2E, BlockedInputsEndTheHostOnQuitSignalsAndTheTimeLimit) {
  const std::string clip = e2e::MakeClip("blocked.ts", "--duration 8 --size 160x120");
  const std::string lonely = e2e::Scratch().File("no-writer.fifo");
  ASSERT_EQ(0, mkfifo(lonely.c_str(), 0600));
  {
    const kvxtest::TCommandRun run =
        kvxtest::RunCommand("env " + e2e::HostCommand("play " + Quoted("pipe:" + lonely)) +
                            " & host=$!; sleep 1; kill -TERM $host; wait $host");
    e2e::ExpectCleanEnd(run, 0);
    EXPECT_NE(run.Out.find("Stopped before the movie was open."), std::string::npos) << run.Out;
  }
  {
    kvxtest::TSlowPipe stalling(e2e::Scratch().File("stalling.fifo"), clip, 40960, 10240);
    kvxtest::TCommandStream host(e2e::HostCommand("play " + Quoted(stalling.Name()) + " --report"));
    std::string line;
    TClock::time_point pressed = TClock::now();
    while (host.ReadLine(line)) {
      const e2e::TReportLine report = e2e::ParseReportLine(line);
      if (report.Key != "window") continue;
      Display* display = XOpenDisplay(nullptr);
      ASSERT_NE(display, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      pressed = TClock::now();
      PressKey(display, std::stoul(report.Value), XK_q);
      XCloseDisplay(display);
    }
    const kvxtest::TCommandRun run = host.Finish();
    EXPECT_LT(SecondsSince(pressed), 5.0);
    e2e::ExpectCleanEnd(run, 0);
  }
  {
    kvxtest::TSlowPipe slow(e2e::Scratch().File("slow.fifo"), clip, 1000);
    const auto started = TClock::now();
    const kvxtest::TCommandRun run =
        kvxtest::RunCommand(e2e::HostCommand("play " + Quoted(slow.Name()) + " --seconds 1"));
    EXPECT_LT(SecondsSince(started), 6.0);
    e2e::ExpectCleanEnd(run, 0);
  }
  // The same FIFO named as a file: refused at once, with what it is and how to play it.
  const kvxtest::TCommandRun refused =
      kvxtest::RunCommand(e2e::HostCommand("play " + Quoted(lonely)));
  e2e::ExpectCleanEnd(refused, 1);
  EXPECT_NE(refused.Out.find("it is a FIFO, not a regular file"), std::string::npos) << refused.Out;
  EXPECT_NE(refused.Out.find("name it pipe:" + lonely), std::string::npos) << refused.Out;
}

// A recording cut after its header opens, plays nothing and ends with the reason, status 1.
TEST(E2E, AHeaderOnlyRecordingEndsWithTheReason) {
  const std::string whole =
      e2e::MakeClip("header-source.mp4", "--duration 2 --audio aac --faststart");
  const std::string cut =
      e2e::MakeClip("header-only.mp4", "--truncate " + Quoted(whole) + " --bytes 2524");
  const auto started = TClock::now();
  const kvxtest::TCommandRun run =
      kvxtest::RunCommand(e2e::HostCommand("play " + Quoted(cut) + " --seconds 20"));
  EXPECT_LT(SecondsSince(started), 10.0);
  e2e::ExpectCleanEnd(run, 1);
  EXPECT_NE(run.Out.find("The playback stopped on a failure: "), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("nothing to play"), std::string::npos) << run.Out;
}

// Names that are no UTF-8 (Latin-1 off an old share, a cut sequence, an encoded surrogate) and
// ones that are: each is written by kvx-mkclip, and kvx-probe, kvx-decode, kvx-play and the host
// play it by that name.
TEST(E2E, AnyByteStringThatNamesAFilePlaysEverywhere) {
  const std::string folder = e2e::Scratch().SubFolder("names");
  const char* const names[] = {
      "caf\xe9 1998.ts",       // Latin-1
      "\xff\xfe-bom.ts",       // bytes no UTF-8 sequence starts with
      "cut \xc3( short.ts",    // a sequence cut short
      "\xed\xa0\x80-cesu.ts",  // an encoded surrogate
      "x\xef\xbf\xbd.ts",      // a real U+FFFD, which must stay itself
      "Stra\xc3\x9f"
      "e.ts",  // valid UTF-8
  };
  const std::string bin = std::string(KVX_BIN_DIR) + "/";
  for (const char* name : names) {
    const std::string path = folder + name;
    SCOPED_TRACE(path);
    const std::vector<std::string> commands = {
        bin + "kvx-mkclip --duration 0.4 --size 64x48 " + Quoted(path),
        bin + "kvx-probe " + Quoted(path),
        bin + "kvx-decode " + Quoted(path),
        bin + "kvx-play " + Quoted(path) + " --no-display --no-audio --seconds 0.2",
        e2e::HostCommand("play " + Quoted(path) + " --seconds 0.3"),
    };
    for (const std::string& command : commands) {
      const kvxtest::TCommandRun run = kvxtest::RunCommand(command);
      EXPECT_EQ(0, run.ExitCode) << command << "\n" << run.Out << run.Err;
    }
  }
}

}  // namespace
