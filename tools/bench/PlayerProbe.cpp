// The player's side of the measurements; see PlayerProbe.h. The component's OnPictureShown
// handler runs on its play thread and appends to a TShownLog under the log's lock; the main
// thread waits on the log's condition. Handlers are delivered directly (not through the main
// thread's queue, which kvx-bench does not service).
#include "tools/bench/PlayerProbe.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "player/ROZorada.h"
#include "rtl/SysUtils.h"
#include "tools/bench/ProcessStats.h"

namespace {

constexpr double kFirstPictureTimeout = 10;  // seconds
constexpr double kWarmUp = 1;                // media seconds played before a measurement starts
constexpr double kResidentSampling = 0.1;    // seconds between resident-size samples
constexpr double kCycleWait = 2;             // seconds an open/stop cycle waits for its picture

struct TShown {
  double Pts;         // seconds
  double AudioClock;  // seconds, NaN without audio
  double At;          // wall seconds (WallSeconds' clock)
};

// Every picture the player showed since Attach; detached (handler cleared) by the destructor.
class TShownLog {
 public:
  explicit TShownLog(TROZorada& player) : FPlayer(player) {
    FPlayer.OnPictureShown = [this](TCustomPlayer*, double pts, double audioClock, int64_t shownAt) {
      std::lock_guard<std::mutex> lock(FLock);
      FShown.push_back({pts, audioClock, shownAt / 1e6});
      FChanged.notify_all();
    };
  }
  ~TShownLog() { FPlayer.OnPictureShown = nullptr; }
  TShownLog(const TShownLog&) = delete;
  TShownLog& operator=(const TShownLog&) = delete;

  size_t Count() {
    std::lock_guard<std::mutex> lock(FLock);
    return FShown.size();
  }
  // Waits up to timeout seconds for a picture after the first `after` ones that accept takes;
  // false when none came.
  template <typename TAccept>
  bool WaitFor(size_t after, double timeout, TAccept accept, TShown* shown) {
    std::unique_lock<std::mutex> lock(FLock);
    size_t next = after;
    const bool found = FChanged.wait_for(lock, std::chrono::duration<double>(timeout), [&] {
      for (; next < FShown.size(); next++)
        if (accept(FShown[next])) return true;
      return false;
    });
    if (found && shown) *shown = FShown[next];
    return found;
  }
  std::vector<TShown> Since(size_t after) {
    std::lock_guard<std::mutex> lock(FLock);
    return after < FShown.size() ? std::vector<TShown>(FShown.begin() + after, FShown.end()) : std::vector<TShown>{};
  }

 private:
  TROZorada& FPlayer;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<TShown> FShown;
};

bool AnyPicture(const TShown&) { return true; }

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// The player as kvx-bench plays: sound on the dummy driver, tempo by SoundTouch, handlers direct,
// the output the size of the window (an open takes the window's size into ScreenWidth and
// ScreenHeight when they are 0, and keeps it for the next open).
void Configure(TROZorada& player, double speed) {
  player.SetScreenWidth(0);
  player.SetScreenHeight(0);
  player.SetAudioDriver(adDummy);
  player.SetUseSoundTouch(true);
  player.SetTriggerEventInMainThread(false);
  player.SetPlaybackSpeed(speed);
}

bool OpenFile(TROZorada& player, const TBenchClip& clip, uintptr_t window, bool paused, std::string* error) {
  if (player.Open(rtl::FileNameToWide(clip.File), window, paused)) return true;
  *error = "Open(" + clip.File + "): " + player.LastError();
  return false;
}

}  // namespace

bool PlayerPlay(TROZorada& player, const TBenchClip& clip, uintptr_t window, double speed, double wallSeconds,
                TPlayerPlay* result, std::string* error) {
  Configure(player, speed);
  TShownLog log(player);
  if (!OpenFile(player, clip, window, false, error)) return false;
  if (!log.WaitFor(0, kFirstPictureTimeout, AnyPicture, nullptr)) {
    *error = "no picture shown within 10 s";
    player.Stop(true);
    return false;
  }
  Sleep(kWarmUp / speed);
  *result = TPlayerPlay{};
  const size_t first = log.Count();
  const TPlaybackStatistics before = player.Statistics();
  const double cpuStart = ProcessCpuSeconds();
  const double started = WallSeconds();
  while (WallSeconds() - started < wallSeconds) {
    result->PeakResident = std::max(result->PeakResident, ResidentBytes());
    Sleep(std::min(kResidentSampling, wallSeconds - (WallSeconds() - started)));
  }
  const double cpu = ProcessCpuSeconds() - cpuStart;
  const double wall = WallSeconds() - started;
  const TPlaybackStatistics after = player.Statistics();
  const std::vector<TShown> shown = log.Since(first);
  player.Stop(true);
  player.SetPlaybackSpeed(1.0);
  if (shown.size() < 2) {
    *error = "fewer than two pictures shown while measured";
    return false;
  }
  const double played = shown.back().Pts - shown.front().Pts;
  result->CpuPerWall = cpu / wall;
  result->CpuPerSecond = played > 0 ? cpu / played : NAN;
  result->AdvancePerWall = played / (shown.back().At - shown.front().At);
  result->Dropped = after.PicturesDropped - before.PicturesDropped;
  for (const TShown& picture : shown)
    if (!std::isnan(picture.AudioClock)) result->SyncErrorsMs.push_back(std::fabs(picture.Pts - picture.AudioClock) * 1000);
  return true;
}

double PlayerOpenToPicture(TROZorada& player, const TBenchClip& clip, uintptr_t window, std::string* error) {
  Configure(player, 1.0);
  TShownLog log(player);
  const double started = WallSeconds();
  if (!OpenFile(player, clip, window, true, error)) return NAN;
  TShown shown{};
  const bool found = log.WaitFor(0, kFirstPictureTimeout, AnyPicture, &shown);
  player.Stop(true);
  if (!found) {
    *error = "no picture shown within 10 s";
    return NAN;
  }
  return shown.At - started;
}

bool PlayerSeeks(TROZorada& player, const TBenchClip& clip, uintptr_t window, const std::vector<double>& targets,
                 std::vector<double>* seconds, std::vector<double>* shownPts, std::string* error,
                 bool accurate) {
  Configure(player, 1.0);
  player.SetAccurateSeek(accurate);
  TShownLog log(player);
  if (!OpenFile(player, clip, window, true, error)) return false;
  bool ok = log.WaitFor(0, kFirstPictureTimeout, AnyPicture, nullptr);
  for (size_t i = 0; ok && i < targets.size(); i++) {
    const double target = targets[i];
    const size_t before = log.Count();
    const double started = WallSeconds();
    player.Seek(static_cast<int64_t>(std::llround(target * 1e6)), 0, false);
    // The picture of this seek: at or before the target, no further back than one GOP.
    TShown shown{};
    ok = log.WaitFor(before, kFirstPictureTimeout,
                     [&](const TShown& p) { return p.Pts <= target + 0.001 && p.Pts >= target - clip.Gop - 0.1; },
                     &shown);
    if (!ok) {
      *error = "no picture shown after the seek to " + std::to_string(target) + " s";
      break;
    }
    seconds->push_back(shown.At - started);
    shownPts->push_back(shown.Pts);
  }
  player.Stop(true);
  player.SetAccurateSeek(false);
  return ok;
}

bool PlayerStepsBack(TROZorada& player, const TBenchClip& clip, uintptr_t window, int steps,
                     std::vector<double>* fromRing, std::vector<double>* bySeek, std::string* error) {
  Configure(player, 1.0);
  TShownLog log(player);
  if (!OpenFile(player, clip, window, true, error)) return false;
  bool ok = log.WaitFor(0, kFirstPictureTimeout, AnyPicture, nullptr);
  if (ok) player.SeekExact(static_cast<int64_t>(std::llround(clip.Seconds / 2 * 1e6)));
  for (int i = 0; ok && i < steps; i++) {
    const int64_t seeks = player.Statistics().StepsBySeek;
    const double started = WallSeconds();
    ok = player.StepFrame(false);  // returns once the picture is drawn
    const double milliseconds = (WallSeconds() - started) * 1000;
    if (!ok) *error = "a step back did not happen";
    (player.Statistics().StepsBySeek == seeks ? fromRing : bySeek)->push_back(milliseconds);
  }
  player.Stop(true);
  return ok;
}

bool PlayerOpenStopCycles(TROZorada& player, const std::vector<const TBenchClip*>& files, uintptr_t window,
                          int cycles, std::vector<int64_t>* resident, std::string* error) {
  Configure(player, 1.0);
  TShownLog log(player);
  for (int cycle = 0; cycle < cycles; cycle++) {
    const TBenchClip& clip = *files[cycle % files.size()];
    const size_t before = log.Count();
    if (!OpenFile(player, clip, window, true, error)) return false;
    // A video file is stopped once its first picture is up, an audio file once it has started.
    if (clip.Width > 0)
      log.WaitFor(before, kCycleWait, AnyPicture, nullptr);
    else
      Sleep(0.05);
    player.Stop(true);
    resident->push_back(ResidentBytes());
  }
  return true;
}

double PlayerStopDuringOpen(TROZorada& player, const std::string& slowFile, uintptr_t window, double stopAfter,
                            std::string* error) {
  Configure(player, 1.0);
  std::atomic<double> returned{NAN};
  bool opened = false;
  std::thread opener([&] {
    opened = player.Open(rtl::FileNameToWide("pipe:" + slowFile), window, true);  // a FIFO, named as one
    returned = WallSeconds();
  });
  Sleep(stopAfter);
  const double stopped = WallSeconds();
  const bool stillOpening = std::isnan(returned.load());
  player.Stop(false);
  opener.join();
  if (opened) player.Stop(true);
  if (!stillOpening || opened) {
    *error = "the slow open was not blocked when stopped";
    return NAN;
  }
  return returned.load() - stopped;
}

double PlayerStopDuringPlay(TROZorada& player, const TBenchClip& clip, uintptr_t window, std::string* error) {
  Configure(player, 1.0);
  TShownLog log(player);
  if (!OpenFile(player, clip, window, false, error)) return NAN;
  if (!log.WaitFor(0, kFirstPictureTimeout, AnyPicture, nullptr)) {
    *error = "no picture shown within 10 s";
    player.Stop(true);
    return NAN;
  }
  Sleep(kWarmUp);
  const double started = WallSeconds();
  player.Stop(true);
  return WallSeconds() - started;
}
