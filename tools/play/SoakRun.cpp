// The soak mode; see SoakRun.h.
#include "tools/play/SoakRun.h"

#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "tools/play/PlaySession.h"

namespace play {
namespace {

using TClock = std::chrono::steady_clock;

constexpr int64_t kMicrosecondsPerSecond = 1000000;
constexpr int64_t kStallMicroseconds = 2 * kMicrosecondsPerSecond;
constexpr int64_t kMaxSessionMicroseconds = 3 * kMicrosecondsPerSecond;
constexpr int kMaxCommands = 8;

// The resident set size of this process in KiB (VmRSS), 0 when unknown.
int64_t ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  return 0;
}

// A random command at a random time inside the session: pause, resume, seek (inside the first
// few seconds of the file, or past its end), speed, snapshot.
TTimedCommand RandomCommand(std::mt19937& random, int64_t sessionUs, const std::string& snapshotFile) {
  TTimedCommand timed;
  timed.AtMicroseconds = static_cast<int64_t>(random() % static_cast<uint64_t>(sessionUs));
  TPlayCommand& command = timed.Command;
  switch (random() % 5) {
    case 0: command.Kind = TCommandKind::Pause; command.Text = "pause"; break;
    case 1: command.Kind = TCommandKind::Resume; command.Text = "resume"; break;
    case 2:
      command.Kind = TCommandKind::Seek;
      command.Microseconds = static_cast<int64_t>(random() % (6 * kMicrosecondsPerSecond));
      command.Text = "seek";
      break;
    case 3: {
      static const double kSpeeds[] = {0.5, 1.0, 1.5, 2.0, 4.0};
      command.Kind = TCommandKind::Speed;
      command.Speed = kSpeeds[random() % std::size(kSpeeds)];
      command.Text = "speed";
      break;
    }
    default:
      command.Kind = TCommandKind::Snapshot;
      command.File = snapshotFile;
      command.Text = "snapshot";
      break;
  }
  return timed;
}

}  // namespace

int RunSoak(const TPlayOptions& options) {
  std::mt19937 random(options.Seed);
  const std::string snapshotFile = "/tmp/kvx-soak-" + std::to_string(getpid()) + ".bmp";
  int64_t startKb = 0;  // after the first session, once the libraries are in
  const auto started = TClock::now();
  const auto end = started + std::chrono::microseconds(*options.SoakMicroseconds);
  int64_t operations = 0, sessions = 0, stalls = 0, failures = 0, longestOverrunUs = 0;
  while (TClock::now() < end) {
    TPlayOptions session = options;
    session.SoakMicroseconds.reset();
    session.Paused = random() % 4 == 0;
    const int64_t sessionUs = kMicrosecondsPerSecond / 2 + static_cast<int64_t>(random() % kMaxSessionMicroseconds);
    session.LimitMicroseconds = sessionUs;
    session.Commands.clear();
    const int commands = static_cast<int>(random() % (kMaxCommands + 1));
    for (int i = 0; i < commands; ++i) session.Commands.push_back(RandomCommand(random, sessionUs, snapshotFile));
    std::stable_sort(session.Commands.begin(), session.Commands.end(),
                     [](const TTimedCommand& a, const TTimedCommand& b) { return a.AtMicroseconds < b.AtMicroseconds; });
    const auto before = TClock::now();
    if (RunPlaySession(session) != 0) ++failures;
    const int64_t tookUs = std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - before).count();
    const int64_t overrunUs = tookUs - sessionUs;
    longestOverrunUs = std::max(longestOverrunUs, overrunUs);
    if (overrunUs > kStallMicroseconds) {
      ++stalls;
      std::fprintf(stderr, "kvx-play: soak session %" PRId64 " ended %.1f s late\n", sessions + 1, overrunUs / 1e6);
    }
    operations += commands + 2;  // the open and the stop, and the commands between
    if (++sessions == 1) startKb = ResidentKb();
  }
  std::remove(snapshotFile.c_str());
  std::printf("soak operations=%" PRId64 " sessions=%" PRId64 " failed=%" PRId64 " rss_start_kb=%" PRId64
              " rss_end_kb=%" PRId64 " stalls=%" PRId64 " longest_overrun_ms=%" PRId64 "\n",
              operations, sessions, failures, startKb, ResidentKb(), stalls, longestOverrunUs / 1000);
  return stalls || failures ? 1 : 0;
}

}  // namespace play
