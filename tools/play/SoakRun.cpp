// The soak mode; see SoakRun.h.
#include "tools/play/SoakRun.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "rtl/Exception.h"
#include "tools/play/PlaySession.h"

namespace play {
namespace {

using TClock = std::chrono::steady_clock;

constexpr int64_t kMicrosecondsPerSecond = 1000000;
constexpr int64_t kStallMicroseconds = 2 * kMicrosecondsPerSecond;
constexpr int64_t kMaxSessionMicroseconds = 3 * kMicrosecondsPerSecond;
constexpr auto kHangLimit = std::chrono::seconds(120);  // past a session's planned end
constexpr int kMaxCommands = 8;
constexpr int kWarmUpSessions = 10;

// The resident set size of this process in KiB (VmRSS), 0 when unknown.
int64_t ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  return 0;
}

template <typename T>
const T& Pick(std::mt19937& random, const std::vector<T>& values) {
  return values[random() % values.size()];
}

// A random command at a random time inside the session: play, pause, seek and exact seek
// (inside the first few seconds of the file, or past its end), speed, snapshot, a picture step
// either way, or the open of another of the files in the same player. Made from the text --at
// takes, so that it reads in the events and the hang report as a timed command would.
TScriptCommand RandomCommand(std::mt19937& random, int64_t sessionUs,
                             const std::string& snapshotFile,
                             const std::vector<std::string>& files) {
  static const std::vector<std::string> kWords = {"pause",    "play", "seek", "goto", "speed",
                                                  "snapshot", "step", "back", "step", "open"};
  static const std::vector<std::string> kSpeeds = {"0.5", "1", "1.5", "2", "4"};
  char at[32];
  std::snprintf(
      at, sizeof(at), "%.6f:",
      static_cast<double>(random() % static_cast<uint64_t>(sessionUs)) / kMicrosecondsPerSecond);
  const std::string& word = Pick(random, kWords);
  std::string text = at + word;
  if (word == "seek" || word == "goto") {
    char seconds[32];
    std::snprintf(
        seconds, sizeof(seconds), "=%.3f",
        static_cast<double>(random() % (10 * kMicrosecondsPerSecond)) / kMicrosecondsPerSecond);
    text += seconds;
  } else if (word == "speed") {
    text += "=" + Pick(random, kSpeeds);
  } else if (word == "snapshot") {
    text += "=" + snapshotFile;
  } else if (word == "open") {
    text += "=" + Pick(random, files);
  }
  try {
    return ParseScriptItem(text, kPlayLanguage);
  } catch (const rtl::Exception& e) {  // only an empty FILE gives no command
    std::fprintf(stderr, "kvx-play: soak: %s\n", e.Message().c_str());
    return ParseScriptItem(at + std::string("pause"), kPlayLanguage);
  }
}

TPlayOptions RandomSession(std::mt19937& random, const TPlayOptions& options,
                           const std::string& snapshotFile, int64_t* sessionUs) {
  TPlayOptions session = options;
  session.SoakMicroseconds.reset();
  session.ReportSlowSteps = true;
  session.File = Pick(random, options.SoakFiles);
  session.Paused = random() % 4 == 0;
  *sessionUs =
      kMicrosecondsPerSecond / 2 + static_cast<int64_t>(random() % kMaxSessionMicroseconds);
  session.LimitMicroseconds = *sessionUs;
  session.Commands.clear();
  const int commands = static_cast<int>(random() % (kMaxCommands + 1));
  for (int i = 0; i < commands; ++i)
    session.Commands.push_back(RandomCommand(random, *sessionUs, snapshotFile, options.SoakFiles));
  std::stable_sort(session.Commands.begin(), session.Commands.end(),
                   [](const TScriptCommand& a, const TScriptCommand& b) { return a.At < b.At; });
  return session;
}

// What a session plays and does, for the report of a session that hangs: the file, whether it
// opened paused, and each command with its wall time, as --at would give them.
std::string DescribeSession(const TPlayOptions& session) {
  std::string text = session.File + (session.Paused ? " (paused)" : "");
  char at[32];
  for (const TScriptCommand& command : session.Commands) {
    std::snprintf(at, sizeof(at), " %.3f:", command.At);
    text += at + command.Text;
  }
  return text;
}

struct TSoakFigures {
  int64_t Operations = 0, Sessions = 0, Stalls = 0, Failures = 0, LongestOverrunUs = 0;
  int64_t StartKb = 0, MaxKb = 0;
};

void PrintFigures(const TSoakFigures& f, size_t files) {
  std::printf("soak operations=%" PRId64 " sessions=%" PRId64 " files=%zu failed=%" PRId64
              " rss_start_kb=%" PRId64 " rss_end_kb=%" PRId64 " rss_max_kb=%" PRId64
              " stalls=%" PRId64 " longest_overrun_ms=%" PRId64 "\n",
              f.Operations, f.Sessions, files, f.Failures, f.StartKb, ResidentKb(), f.MaxKb,
              f.Stalls, f.LongestOverrunUs / 1000);
  std::fflush(stdout);
}

// A session that does not end at all (a hang, not a late stop) would leave the soak silent for
// ever: the watchdog prints the figures so far, counting the hang as a stall, and aborts.
class TSoakWatchdog {
 public:
  TSoakWatchdog(const TSoakFigures& figures, size_t files)
      : FFigures(figures), FFiles(files), FThread([this] { Watch(); }) {}
  ~TSoakWatchdog() {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FDone = true;
    }
    FWake.notify_one();
    FThread.join();
  }
  // The main thread, before each session: when it must be over at the latest.
  void Arm(TClock::time_point plannedEnd, std::string plan) {
    std::lock_guard<std::mutex> lock(FLock);
    FDeadline = plannedEnd + kHangLimit;
    FPlan = std::move(plan);
    FWake.notify_one();
  }
  // The main thread, after each session: the figures are read under the same lock.
  std::mutex& Lock() { return FLock; }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(FLock);
    while (!FDone) {
      if (FDeadline == TClock::time_point::max()) {
        FWake.wait(lock);
        continue;
      }
      if (FWake.wait_until(lock, FDeadline) == std::cv_status::timeout && !FDone &&
          TClock::now() >= FDeadline) {
        TSoakFigures figures = FFigures;
        ++figures.Stalls;
        std::fprintf(
            stderr,
            "kvx-play: soak session %" PRId64 " has not ended %lld s after its planned end: %s\n",
            figures.Sessions + 1, static_cast<long long>(kHangLimit.count()), FPlan.c_str());
        PrintFigures(figures, FFiles);
        std::abort();
      }
    }
  }

  const TSoakFigures& FFigures;
  const size_t FFiles;
  std::mutex FLock;
  std::condition_variable FWake;
  TClock::time_point FDeadline = TClock::time_point::max();
  std::string FPlan;  // the armed session's DescribeSession
  bool FDone = false;
  std::thread FThread;  // last: starts once the members above are made
};

}  // namespace

int RunSoak(const TPlayOptions& options) {
  std::mt19937 random(options.Seed);
  const std::string snapshotFile = "/tmp/kvx-soak-" + std::to_string(getpid()) + ".png";
  const auto end = TClock::now() + std::chrono::microseconds(*options.SoakMicroseconds);
  TSoakFigures figures;
  TSoakWatchdog watchdog(figures, options.SoakFiles.size());
  while (TClock::now() < end && !PlayInterrupted()) {
    int64_t sessionUs = 0;
    const TPlayOptions session = RandomSession(random, options, snapshotFile, &sessionUs);
    const auto before = TClock::now();
    watchdog.Arm(before + std::chrono::microseconds(sessionUs), DescribeSession(session));
    const bool failed = RunPlaySession(session) != 0;
    const int64_t tookUs =
        std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - before).count();
    const int64_t overrunUs = tookUs - sessionUs;
    std::lock_guard<std::mutex> lock(watchdog.Lock());
    figures.Failures += failed;
    figures.LongestOverrunUs = std::max(figures.LongestOverrunUs, overrunUs);
    if (overrunUs > kStallMicroseconds) {
      ++figures.Stalls;
      std::fprintf(stderr, "kvx-play: soak session %" PRId64 " (%s) ended %.1f s late\n",
                   figures.Sessions + 1, session.File.c_str(), overrunUs / 1e6);
    }
    figures.Operations +=
        static_cast<int64_t>(session.Commands.size()) + 2;  // the open, the stop, the commands
    // The start figure after a few sessions: the libraries are in, the caches warm.
    const int64_t residentKb = ResidentKb();
    if (++figures.Sessions == kWarmUpSessions) figures.StartKb = residentKb;
    figures.MaxKb = std::max(figures.MaxKb, residentKb);
  }
  if (!figures.StartKb) figures.StartKb = ResidentKb();
  std::remove(snapshotFile.c_str());
  {
    std::lock_guard<std::mutex> lock(watchdog.Lock());
    PrintFigures(figures, options.SoakFiles.size());
  }
  return figures.Stalls || figures.Failures ? 1 : 0;
}

}  // namespace play
