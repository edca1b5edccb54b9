// The player's side of the measurements; see PlayerProbe.h. The component's OnPictureShown
// handler runs on its play thread and appends to a TShownLog under the log's lock; the main
// thread waits on the log's condition in short slices, running the path's main-thread queue
// between them (the engine's notifications come that way, as in a host).
#include "tools/bench/PlayerProbe.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "player/ROZorada.h"
#include "rtl/SysUtils.h"
#include "tools/bench/PlayerPath.h"
#include "tools/bench/ProcessStats.h"

namespace {

constexpr double kFirstPictureTimeout = 10;  // seconds
constexpr double kWarmUp = 1;                // media seconds played before a measurement starts
constexpr double kResidentSampling = 0.1;    // seconds between resident-size samples
constexpr double kCycleWait = 2;             // seconds an open/stop cycle waits for its picture
constexpr double kPumpSlice = 0.005;         // seconds between runs of the main-thread queue
constexpr double kPlayBeforeNext = 1;  // media seconds the first file plays before the next opens

struct TShown {
  double Pts;         // seconds
  double AudioClock;  // seconds, NaN without audio
  double At;          // wall seconds (WallSeconds' clock)
};

// Every picture the player showed since Attach; detached (handler cleared) by the destructor.
class TShownLog {
 public:
  explicit TShownLog(TPlayerPath& path) : FPath(path), FPlayer(path.Player()) {
    FPlayer.OnPictureShown = [this](TCustomPlayer*, double pts, double audioClock,
                                    int64_t shownAt) {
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
    const double until = WallSeconds() + timeout;
    size_t next = after;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(FLock);
        const bool found = FChanged.wait_for(lock, std::chrono::duration<double>(kPumpSlice), [&] {
          for (; next < FShown.size(); next++)
            if (accept(FShown[next])) return true;
          return false;
        });
        if (found) {
          if (shown) *shown = FShown[next];
          return true;
        }
      }
      if (WallSeconds() >= until) return false;
      FPath.Pump();
    }
  }
  std::vector<TShown> Since(size_t after) {
    std::lock_guard<std::mutex> lock(FLock);
    return after < FShown.size() ? std::vector<TShown>(FShown.begin() + after, FShown.end())
                                 : std::vector<TShown>{};
  }

 private:
  TPlayerPath& FPath;
  TROZorada& FPlayer;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<TShown> FShown;
};

bool AnyPicture(const TShown&) { return true; }

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Sleeps for seconds, running the path's main-thread queue every few milliseconds.
void Wait(TPlayerPath& path, double seconds) {
  const double until = WallSeconds() + seconds;
  for (double left = seconds; left > 0; left = until - WallSeconds()) {
    Sleep(std::min(left, kPumpSlice));
    path.Pump();
  }
}

}  // namespace

bool PlayerPlay(TPlayerPath& path, const TBenchClip& clip, uintptr_t window, double speed,
                double wallSeconds, TPlayerPlay* result, std::string* error) {
  TShownLog log(path);
  path.SetSpeed(speed);
  if (!path.Open(clip, window, false, error)) return false;
  if (!log.WaitFor(0, kFirstPictureTimeout, AnyPicture, nullptr)) {
    *error = "no picture shown within 10 s";
    path.Stop();
    path.SetSpeed(1.0);
    return false;
  }
  Wait(path, kWarmUp / speed);
  *result = TPlayerPlay{};
  const size_t first = log.Count();
  const TPlaybackStatistics before = path.Player().Statistics();
  const double cpuStart = ProcessCpuSeconds();
  const double started = WallSeconds();
  while (WallSeconds() - started < wallSeconds) {
    result->PeakResident = std::max(result->PeakResident, ResidentBytes());
    Wait(path, std::min(kResidentSampling, wallSeconds - (WallSeconds() - started)));
  }
  const double cpu = ProcessCpuSeconds() - cpuStart;
  const double wall = WallSeconds() - started;
  const TPlaybackStatistics after = path.Player().Statistics();
  const std::vector<TShown> shown = log.Since(first);
  path.Stop();
  path.SetSpeed(1.0);
  if (shown.size() < 2) {
    *error = "fewer than two pictures shown while measured";
    return false;
  }
  const double played = shown.back().Pts - shown.front().Pts;
  const double shownWall = shown.back().At - shown.front().At;
  result->CpuPerWall = cpu / wall;
  result->CpuPerSecond = played > 0 ? cpu / played : NAN;
  result->AdvancePerWall = played / shownWall;
  // Pictures due between the first and the last one shown: the wall time at the clip's rate
  // and the speed (a position that falls behind has fewer pictures shown, not fewer due).
  result->ShownPerDue = (shown.size() - 1) / (shownWall * clip.FrameRate * speed);
  result->Dropped = after.PicturesDropped - before.PicturesDropped;
  for (const TShown& picture : shown)
    if (!std::isnan(picture.AudioClock))
      result->SyncErrorsMs.push_back(std::fabs(picture.Pts - picture.AudioClock) * 1000);
  return true;
}

double PlayerOpenToPicture(TPlayerPath& path, const TBenchClip& clip, uintptr_t window,
                           std::string* error) {
  TShownLog log(path);
  const double started = WallSeconds();
  if (!path.Open(clip, window, true, error)) return NAN;
  TShown shown{};
  const bool found = log.WaitFor(0, kFirstPictureTimeout, AnyPicture, &shown);
  path.Stop();
  if (!found) {
    *error = "no picture shown within 10 s";
    return NAN;
  }
  return shown.At - started;
}

double PlayerOpenNext(TPlayerPath& path, const TBenchClip& playing, const TBenchClip& next,
                      uintptr_t window, std::string* error) {
  TShownLog log(path);
  if (!path.Open(playing, window, false, error)) return NAN;
  // The first file plays on for a while: its pictures are then well after the next file's
  // first ones, which tells them apart.
  const bool played = log.WaitFor(
      0, kFirstPictureTimeout, [](const TShown& p) { return p.Pts >= kPlayBeforeNext; }, nullptr);
  if (!played) {
    *error = "the first file did not play";
    path.Stop();
    return NAN;
  }
  const size_t before = log.Count();
  const double started = WallSeconds();
  bool found = path.Open(next, window, false, error);
  TShown shown{};
  found =
      found &&
      log.WaitFor(
          before, kFirstPictureTimeout,
          [&](const TShown& p) { return p.At >= started && p.Pts < kPlayBeforeNext / 2; }, &shown);
  path.Stop();
  if (!found) {
    if (error->empty()) *error = "no picture of the next file shown within 10 s";
    return NAN;
  }
  return shown.At - started;
}

bool PlayerSeeks(TPlayerPath& path, const TBenchClip& clip, uintptr_t window,
                 const std::vector<double>& targets, std::vector<double>* seconds,
                 std::vector<double>* shownPts, std::string* error, bool exact) {
  TShownLog log(path);
  if (!path.Open(clip, window, true, error)) return false;
  bool ok = log.WaitFor(0, kFirstPictureTimeout, AnyPicture, nullptr);
  for (size_t i = 0; ok && i < targets.size(); i++) {
    const double target = targets[i];
    const size_t before = log.Count();
    const double started = WallSeconds();
    path.Seek(target, exact);
    // The picture of this seek: at or before the target, no further back than one GOP.
    TShown shown{};
    ok = log.WaitFor(
        before, kFirstPictureTimeout,
        [&](const TShown& p) {
          return p.Pts <= target + 0.001 && p.Pts >= target - clip.Gop - 0.1;
        },
        &shown);
    if (!ok) {
      *error = "no picture shown after the seek to " + std::to_string(target) + " s";
      break;
    }
    seconds->push_back(shown.At - started);
    shownPts->push_back(shown.Pts);
  }
  path.Stop();
  return ok;
}

bool PlayerStepsBack(TPlayerPath& path, const TBenchClip& clip, uintptr_t window, int steps,
                     std::vector<double>* fromRing, std::vector<double>* bySeek,
                     std::string* error) {
  TShownLog log(path);
  TROZorada& player = path.Player();
  if (!path.Open(clip, window, true, error)) return false;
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
  path.Stop();
  return ok;
}

bool PlayerOpenPlayCycles(TPlayerPath& path, const std::vector<const TBenchClip*>& files,
                          uintptr_t window, int cycles, double playSeconds,
                          std::vector<int64_t>* resident, std::string* error) {
  TShownLog log(path);
  for (int cycle = 0; cycle < cycles; cycle++) {
    const TBenchClip& clip = *files[cycle % files.size()];
    const size_t before = log.Count();
    if (!path.Open(clip, window, false, error)) return false;
    // A video file plays on from its first picture, an audio file from its start.
    if (clip.Width > 0) log.WaitFor(before, kCycleWait, AnyPicture, nullptr);
    Wait(path, playSeconds);
    path.Stop();
    resident->push_back(ResidentBytes());
  }
  return true;
}

double PlayerStopDuringOpen(TPlayerPath& path, const std::string& slowFile, uintptr_t window,
                            double stopAfter, std::string* error) {
  TBenchClip slow;
  slow.File = "pipe:" + slowFile;  // a FIFO, named as one
  std::atomic<double> returned{NAN};
  bool opened = false;
  std::string openError;
  std::thread opener([&] {
    opened = path.Open(slow, window, true, &openError);
    returned = WallSeconds();
  });
  Sleep(stopAfter);
  const double stopped = WallSeconds();
  const bool stillOpening = std::isnan(returned.load());
  path.Player().Stop(false);
  opener.join();
  if (opened) path.Stop();
  if (!stillOpening || opened) {
    *error = "the slow open was not blocked when stopped";
    return NAN;
  }
  return returned.load() - stopped;
}

double PlayerStopDuringPlay(TPlayerPath& path, const TBenchClip& clip, uintptr_t window,
                            std::string* error) {
  TShownLog log(path);
  if (!path.Open(clip, window, false, error)) return NAN;
  if (!log.WaitFor(0, kFirstPictureTimeout, AnyPicture, nullptr)) {
    *error = "no picture shown within 10 s";
    path.Stop();
    return NAN;
  }
  Wait(path, kWarmUp);
  const double started = WallSeconds();
  path.Stop();
  return WallSeconds() - started;
}
