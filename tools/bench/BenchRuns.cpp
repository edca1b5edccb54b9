// The measurement groups of kvx-bench; see BenchRuns.h.
#include "tools/bench/BenchRuns.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "player/ROZorada.h"
#include "tools/bench/LimitLoops.h"
#include "tools/bench/PlayerPath.h"
#include "tools/bench/PlayerProbe.h"
#include "tools/bench/ProcessStats.h"
#include "tools/bench/SiblingTool.h"
#include "tools/bench/SlowFile.h"
#include "tools/bench/XDisplay.h"

namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;
constexpr int kSeekTargets = 20;
constexpr int kStepsBack = 64;     // three rings' length at 1080p
constexpr int kHeldPictures = 16;  // pictures the display reference shows in turn
constexpr double kSyncSeconds = 20;
constexpr double kStopAfterSeconds = 0.3;
constexpr int kOpenStopCycles = 200;
constexpr int kCyclesBeforeBase = 10;
constexpr double kCyclePlaySeconds = 0.2;  // playback between two opens of the cycles

TMetric Metric(const std::string& id, const std::string& what, TGoalKind goal, double goalValue) {
  TMetric metric;
  metric.Id = id;
  metric.What = what;
  // TMetric starts these at 0, which would read as a measured zero. NaN makes a figure nobody
  // fills in print as "none".
  metric.Player = NAN;
  metric.Limit = NAN;
  metric.Ratio = NAN;
  metric.Goal = goal;
  metric.GoalValue = goalValue;
  return metric;
}

// The metric with the medians of its player and limit figures; a player figure clears the
// reason it was missing in some round.
TMetric Measured(TMetric metric, const std::vector<double>& player,
                 const std::vector<double>& limit) {
  metric.Player = Median(player);
  if (!limit.empty()) metric.Limit = Median(limit);
  if (!player.empty()) metric.Missing.clear();
  return metric;
}

std::string Extra(const char* key, double value) {
  return std::string(" ") + key + "=" + FormatFigure(value);
}

// A window of the clip's picture size; false with the reason.
bool MakeWindow(TBenchWindow& window, const TBenchClip& clip, std::string* error) {
  // The lower bound also gives a usable window for a clip without pictures, whose width and height
  // are 0.
  return window.Create(std::max(clip.Width, 320), std::max(clip.Height, 240), error);
}

// The clip's label, with its data rate for a camera-like clip.
std::string ClipLabel(const TBenchClip& clip) {
  if (clip.Label.find("camera") == std::string::npos) return clip.Label;
  char rate[32];
  std::snprintf(rate, sizeof(rate), " %.0f Mbit/s", clip.MbitPerSecond);
  return clip.Label + rate;
}

// One metric per path, the what text ending in the path's name.
std::vector<TMetric> PathMetrics(const std::vector<TPlayerPath*>& paths, const std::string& id,
                                 const std::string& what, TGoalKind goal, double goalValue) {
  std::vector<TMetric> metrics;
  for (TPlayerPath* path : paths)
    metrics.push_back(Metric(id, what + ", " + path->Name(), goal, goalValue));
  return metrics;
}

// "key=value" out of kvx-decode's bench lines.
double FieldOf(const std::string& output, const std::string& key) {
  // The last occurrence wins, so a final summary line beats earlier ones. The match is plain text:
  // looking for "ratio" would also hit a longer key that ends in it. A missing key gives NaN.
  const size_t at = output.rfind(key + "=");
  return at == std::string::npos ? NAN : std::strtod(output.c_str() + at + key.size() + 1, nullptr);
}

}  // namespace

const std::vector<std::string>& BenchGroups() {
  static const std::vector<std::string> groups{"P1", "P2", "P2b", "P3", "P4", "P5",
                                               "P6", "P7", "S",   "R1", "R2"};
  return groups;
}

bool TBenchRuns::Selected(const std::string& id) const {
  return FOptions.Only.empty() || FOptions.Only.count(id);
}

// Progress goes to stderr so that stdout carries nothing but metric lines and the summary.
void TBenchRuns::Progress(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  std::fprintf(stderr, "kvx-bench: ");
  std::vfprintf(stderr, format, args);
  std::fprintf(stderr, "\n");
  va_end(args);
}

void TBenchRuns::Emit(TMetric metric) {
  if (!metric.Missing.empty())
    Progress("%s (%s): no player figure: %s", metric.Id.c_str(), metric.What.c_str(),
             metric.Missing.c_str());
  std::printf("%s\n", FormatMetric(metric).c_str());
  std::fflush(stdout);
  FMetrics.push_back(std::move(metric));
}

std::vector<double> TBenchRuns::SeekTargets(const TBenchClip& clip) const {
  // Spread over the clip and over the positions inside a GOP (golden-ratio steps), the same
  // every run.
  std::vector<double> targets;
  for (int i = 0; i < kSeekTargets; i++) {
    // The fractional part of 0.1 + i * 0.618: 0.1, 0.718, 0.336 and so on, which scatters the
    // targets without random numbers.
    const double spread = std::fmod(0.1 + i * 0.6180339887, 1.0);
    // For a 30 s clip those give 3.1, 21.0 and 9.9 s. Targets stay between 0.2 s and 0.8 s before
    // the end, so there is a picture to show after the seek.
    targets.push_back(0.2 + spread * (clip.Seconds - 1.0));
  }
  return targets;
}

void TBenchRuns::Run() {
  if (Selected("P1")) {
    PlayCost(FClips.Large);
    PlayCost(FClips.Medium);
    PlayCost(FClips.Camera);
  }
  if (Selected("P2")) {
    OpenCost(FClips.Large);
    OpenCost(FClips.Camera);
  }
  if (Selected("P2b")) OpenNextCost();
  if (Selected("P3")) SeekCost(FClips.Large, false);
  if (Selected("P4")) DecodeCore();
  if (Selected("P5")) Speed();
  if (Selected("P6")) Sync();
  if (Selected("P7")) Memory();
  if (Selected("S")) StopLatency();
  if (Selected("R1")) {
    SeekCost(FClips.Large, true);
    SeekCost(FClips.Camera, true);
  }
  if (Selected("R2")) StepBackCost();
  std::printf("%s\n", FormatSummary(FMetrics).c_str());
  std::fflush(stdout);
}

// The engine's playback cost on the camera-like clip has the tighter goal: there the default
// filter chain and the engine's choices are all that is added to the component's cost.
void TBenchRuns::PlayCost(const TBenchClip& clip) {
  const std::string what = "CPU s per played s, " + ClipLabel(clip) + ", 1x";
  std::vector<TMetric> metrics = PathMetrics(FPaths, "P1", what, gkAtMost, 1.2);
  const bool camera = &clip == &FClips.Camera;
  for (size_t i = 0; i < FPaths.size(); i++)
    if (camera && std::string(FPaths[i]->Name()) == "engine") metrics[i].GoalValue = 1.1;
  TBenchWindow window;
  std::string error;
  if (!MakeWindow(window, clip, &error)) {
    for (TMetric& metric : metrics) metric.Missing = error;
    for (TMetric& metric : metrics) Emit(metric);
    return;
  }
  std::vector<double> limit, burst;
  std::vector<std::vector<double>> player(FPaths.size());
  for (int round = 0; round < FOptions.Repeat; round++) {
    Progress("P1 %s, round %d of %d", clip.Label.c_str(), round + 1, FOptions.Repeat);
    // The limit plays in real time as the player does; the same loop run as fast as it goes
    // (warm caches, no sleeps) is printed beside it for reference.
    for (const bool realTime : {true, false}) {
      TLimitPlay bare;
      if (RunPlayLimit(FPlayer.FSDL, clip, window.Id(), PlaySeconds(), realTime, &bare, &error))
        (realTime ? limit : burst).push_back(bare.CpuPerSecond);
      else
        Progress("P1 limit: %s", error.c_str());
    }
    for (size_t i = 0; i < FPaths.size(); i++) {
      TPlayerPlay played;
      if (PlayerPlay(*FPaths[i], clip, window.Id(), 1.0, PlaySeconds(), &played,
                     &metrics[i].Missing))
        player[i].push_back(played.CpuPerSecond);
    }
  }
  for (size_t i = 0; i < FPaths.size(); i++) {
    metrics[i].Extra = Extra("burst_limit", Median(burst));
    Emit(Measured(metrics[i], player[i], limit));
  }
}

void TBenchRuns::OpenCost(const TBenchClip& clip) {
  std::vector<TMetric> metrics = PathMetrics(
      FPaths, "P2", "open to first picture, s, " + ClipLabel(clip) + ", paused", gkAtMost, 1.3);
  TBenchWindow window;
  std::string error;
  if (!MakeWindow(window, clip, &error)) {
    for (TMetric& metric : metrics) metric.Missing = error, Emit(metric);
    return;
  }
  std::vector<double> limit;
  std::vector<std::vector<double>> player(FPaths.size());
  for (int round = 0; round < FOptions.Repeat; round++) {
    Progress("P2 %s, round %d of %d", clip.Label.c_str(), round + 1, FOptions.Repeat);
    const double bare = RunOpenLimit(FPlayer.FSDL, clip, window.Id(), &error);
    if (std::isnan(bare))
      Progress("P2 limit: %s", error.c_str());
    else
      limit.push_back(bare);
    for (size_t i = 0; i < FPaths.size(); i++) {
      const double seconds =
          PlayerOpenToPicture(*FPaths[i], clip, window.Id(), &metrics[i].Missing);
      if (!std::isnan(seconds)) player[i].push_back(seconds);
    }
  }
  for (size_t i = 0; i < FPaths.size(); i++) Emit(Measured(metrics[i], player[i], limit));
}

// The next file (the camera-like clip) opened while the 720p clip plays, to its first picture,
// against the bare open of that file.
void TBenchRuns::OpenNextCost() {
  const TBenchClip& playing = FClips.Medium;
  const TBenchClip& next = FClips.Camera;
  std::vector<TMetric> metrics =
      PathMetrics(FPaths, "P2b",
                  "next file opened while playing to its first picture, s, " + ClipLabel(next) +
                      " after " + playing.Label,
                  gkAtMost, 1.2);
  TBenchWindow window;
  std::string error;
  if (!MakeWindow(window, next, &error)) {
    for (TMetric& metric : metrics) metric.Missing = error, Emit(metric);
    return;
  }
  std::vector<double> limit;
  std::vector<std::vector<double>> player(FPaths.size());
  for (int round = 0; round < FOptions.Repeat; round++) {
    Progress("P2b round %d of %d", round + 1, FOptions.Repeat);
    const double bare = RunOpenLimit(FPlayer.FSDL, next, window.Id(), &error);
    if (std::isnan(bare))
      Progress("P2b limit: %s", error.c_str());
    else
      limit.push_back(bare);
    for (size_t i = 0; i < FPaths.size(); i++) {
      const double seconds =
          PlayerOpenNext(*FPaths[i], playing, next, window.Id(), &metrics[i].Missing);
      if (!std::isnan(seconds)) player[i].push_back(seconds);
    }
  }
  for (size_t i = 0; i < FPaths.size(); i++) Emit(Measured(metrics[i], player[i], limit));
}

// Paused seeks (P3), or exact ones (R1), against decoding from the key frame up to the picture
// the player showed and one display. The engine's exact seek (the host's goto) has the tighter
// goal.
void TBenchRuns::SeekCost(const TBenchClip& clip, bool exact) {
  const std::string id = exact ? "R1" : "P3";
  std::vector<TMetric> metrics =
      PathMetrics(FPaths, id,
                  std::string(exact ? "exact " : "") + "paused seek to picture shown, s, " +
                      ClipLabel(clip) + ", " + std::to_string(kSeekTargets) + " targets, 2 s GOP",
                  gkAtMost, 1.3);
  for (size_t i = 0; i < FPaths.size(); i++)
    if (exact && std::string(FPaths[i]->Name()) == "engine") metrics[i].GoalValue = 1.1;
  TBenchWindow window;
  std::string error;
  if (!MakeWindow(window, clip, &error)) {
    for (TMetric& metric : metrics) metric.Missing = error, Emit(metric);
    return;
  }
  const std::vector<double> targets = SeekTargets(clip);
  std::vector<std::vector<double>> player(FPaths.size()), limit(FPaths.size());
  for (int round = 0; round < FOptions.Repeat; round++) {
    Progress("%s %s, round %d of %d", id.c_str(), clip.Label.c_str(), round + 1, FOptions.Repeat);
    for (size_t i = 0; i < FPaths.size(); i++) {
      // Each path against the bare loop decoding up to the pictures this path showed.
      std::vector<double> seconds, shownPts;
      if (PlayerSeeks(*FPaths[i], clip, window.Id(), targets, &seconds, &shownPts,
                      &metrics[i].Missing, exact))
        player[i].insert(player[i].end(), seconds.begin(), seconds.end());
      const std::vector<double> bare =
          RunSeekLimit(FPlayer.FSDL, clip, window.Id(), targets, shownPts, &error);
      if (bare.empty()) Progress("%s limit: %s", id.c_str(), error.c_str());
      limit[i].insert(limit[i].end(), bare.begin(), bare.end());
    }
  }
  for (size_t i = 0; i < FPaths.size(); i++) Emit(Measured(metrics[i], player[i], limit[i]));
}

void TBenchRuns::DecodeCore() {
  const TBenchClip& clip = FClips.Short;
  TMetric metric = Metric("P4",
                          "decode core fps against the bare decode loop, " + clip.Label + ", " +
                              std::to_string(static_cast<int>(clip.Seconds)) + " s",
                          gkAtLeast, 0.95);
  std::vector<double> core, bare, ratio;
  for (int round = 0; round < FOptions.Repeat; round++) {
    Progress("P4 round %d of %d", round + 1, FOptions.Repeat);
    std::string output, error;
    if (!RunSiblingTool("kvx-decode", {clip.File, "--bench"}, &output, &error)) {
      metric.Missing = error;
      continue;
    }
    core.push_back(FieldOf(output, "core_fps"));
    bare.push_back(FieldOf(output, "bare_fps"));
    ratio.push_back(FieldOf(output, "ratio"));
  }
  // Each run measures core and bare loop side by side: the median of the runs' ratios.
  metric.Ratio = Median(ratio);
  Emit(Measured(metric, core, bare));
}

// Pictures shown per picture due at 2x, 4x and 8x on the camera-like clip, against the bare
// loop's own count at that speed (which shows every picture it can decode in time).
void TBenchRuns::Speed() {
  const TBenchClip& clip = FClips.Camera;
  TBenchWindow window;
  std::string error;
  const bool windowMade = MakeWindow(window, clip, &error);
  for (const double speed : {2.0, 4.0, 8.0}) {
    char what[160];
    std::snprintf(what, sizeof(what), "pictures shown per picture due, %s, %gx, SoundTouch",
                  ClipLabel(clip).c_str(), speed);
    std::vector<TMetric> metrics = PathMetrics(FPaths, "P5", what, gkAtLeast, 0.98);
    for (TMetric& metric : metrics) metric.Missing = error;
    // Wall time the clip's length allows at this speed, after the first media second.
    const double wall = std::min(PlaySeconds(), (clip.Seconds - 1.5) / speed);
    std::vector<double> limit;
    std::vector<std::vector<double>> shown(FPaths.size()), advance(FPaths.size()),
        dropped(FPaths.size()), cpu(FPaths.size());
    for (int round = 0; windowMade && round < FOptions.Repeat; round++) {
      Progress("P5 %gx, round %d of %d", speed, round + 1, FOptions.Repeat);
      TLimitPlay bare;
      if (RunPlayLimit(FPlayer.FSDL, clip, window.Id(), clip.Seconds, true, &bare, &error, speed))
        limit.push_back(bare.ShownPerDue);
      else
        Progress("P5 limit: %s", error.c_str());
      for (size_t i = 0; i < FPaths.size(); i++) {
        TPlayerPlay played;
        if (!PlayerPlay(*FPaths[i], clip, window.Id(), speed, wall, &played, &metrics[i].Missing))
          continue;
        shown[i].push_back(played.ShownPerDue);
        advance[i].push_back(played.AdvancePerWall / speed);
        dropped[i].push_back(static_cast<double>(played.Dropped));
        cpu[i].push_back(played.CpuPerWall);
      }
    }
    for (size_t i = 0; i < FPaths.size(); i++) {
      metrics[i].Extra = Extra("advance", Median(advance[i])) +
                         Extra("dropped", Median(dropped[i])) +
                         Extra("cpu_per_wall_s", Median(cpu[i]));
      Emit(Measured(metrics[i], shown[i], limit));
    }
  }
}

void TBenchRuns::Sync() {
  const TBenchClip& clip = FClips.Large;
  const double seconds = FOptions.Quick ? PlaySeconds() : kSyncSeconds;
  char what[128];
  std::snprintf(what, sizeof(what), "sync error |pts - audio clock| p95, ms, %s, 1x, %g s",
                clip.Label.c_str(), seconds);
  TMetric metric = Metric("P6", what, gkAtMost, 20);
  TBenchWindow window;
  if (!MakeWindow(window, clip, &metric.Missing)) return Emit(metric);
  std::vector<double> p50, p95, samples;
  for (int round = 0; round < FOptions.Repeat; round++) {
    Progress("P6 round %d of %d", round + 1, FOptions.Repeat);
    TPlayerPlay played;
    if (!PlayerPlay(*FPaths.front(), clip, window.Id(), 1.0, seconds, &played, &metric.Missing))
      continue;
    p50.push_back(Percentile(played.SyncErrorsMs, 50));
    p95.push_back(Percentile(played.SyncErrorsMs, 95));
    samples.push_back(static_cast<double>(played.SyncErrorsMs.size()));
  }
  metric.Extra = Extra("p50", Median(p50)) + Extra("pictures", Median(samples));
  Emit(Measured(metric, p95, {}));
}

void TBenchRuns::Memory() {
  for (TPlayerPath* path : FPaths) Growth(*path);
  PeakMemory();
}

// Opens of different files in turn, each played a little before the next open: the resident
// size after the last against the size after the first ten.
void TBenchRuns::Growth(TPlayerPath& path) {
  const int cycles = FOptions.Quick ? kCyclesBeforeBase + 5 : kOpenStopCycles;
  TMetric growth = Metric("P7",
                          "RSS growth MB, " + std::to_string(cycles) + " opens of " +
                              std::to_string(FClips.Cycle.size()) +
                              " files in turn with playback, minus the first " +
                              std::to_string(kCyclesBeforeBase) + ", " + path.Name(),
                          gkAtMost, 1.0);
  TBenchWindow window;
  if (MakeWindow(window, FClips.Cycle.front(), &growth.Missing)) {
    Progress("P7 %d open/play cycles, %s", cycles, path.Name());
    std::vector<const TBenchClip*> files;
    for (const TBenchClip& clip : FClips.Cycle) files.push_back(&clip);
    std::vector<int64_t> resident;
    if (PlayerOpenPlayCycles(path, files, window.Id(), cycles, kCyclePlaySeconds, &resident,
                             &growth.Missing) &&
        static_cast<int>(resident.size()) == cycles) {
      growth.Player = (resident.back() - resident[kCyclesBeforeBase - 1]) / kMegabyte;
      growth.Extra = Extra("rss_after_first_mb", resident[kCyclesBeforeBase - 1] / kMegabyte) +
                     Extra("rss_after_all_mb", resident.back() / kMegabyte);
      growth.Missing.clear();
    }
  }
  Emit(growth);
}

// Peak while playing the large clip, against the limit loop's peak over the same clip plus the
// memory the ring of last decoded pictures may take (the one store the loop has no need of).
void TBenchRuns::PeakMemory() {
  const TBenchClip& clip = FClips.Large;
  std::vector<TMetric> metrics = PathMetrics(
      FPaths, "P7",
      "peak RSS MB while playing, " + clip.Label + ", 1x, against the loop's + the ring's budget",
      gkAtMost, 1.1);
  TBenchWindow window;
  std::string error;
  if (!MakeWindow(window, clip, &error)) {
    for (TMetric& metric : metrics) metric.Missing = error, Emit(metric);
    return;
  }
  std::vector<double> loop;
  std::vector<std::vector<double>> player(FPaths.size());
  for (int round = 0; round < FOptions.Repeat; round++) {
    Progress("P7 peak, round %d of %d", round + 1, FOptions.Repeat);
    TLimitPlay bare;
    if (RunPlayLimit(FPlayer.FSDL, clip, window.Id(), PlaySeconds(), false, &bare, &error))
      loop.push_back(bare.PeakResident / kMegabyte);
    for (size_t i = 0; i < FPaths.size(); i++) {
      TPlayerPlay played;
      if (PlayerPlay(*FPaths[i], clip, window.Id(), 1.0, PlaySeconds(), &played,
                     &metrics[i].Missing))
        player[i].push_back(played.PeakResident / kMegabyte);
    }
  }
  for (size_t i = 0; i < FPaths.size(); i++) {
    const double ring = FPaths[i]->RingBudget() / kMegabyte;
    std::vector<double> limit;
    for (double peak : loop) limit.push_back(peak + ring);
    metrics[i].Extra = Extra("loop_peak_mb", Median(loop)) + Extra("ring_budget_mb", ring);
    Emit(Measured(metrics[i], player[i], limit));
  }
}

void TBenchRuns::StopLatency() {
  TMetric open = Metric("S", "stop during a blocked open, ms", gkAtMost, 100);
  TBenchWindow window;
  std::string error;
  if (MakeWindow(window, FClips.Medium, &open.Missing)) {
    const std::string fifo = FOptions.MediaFolder + "/slow-" + std::to_string(getpid()) + ".mp4";
    std::vector<double> player, bare;
    for (int round = 0; round < FOptions.Repeat; round++) {
      Progress("S blocked open, round %d of %d", round + 1, FOptions.Repeat);
      TSlowFile slow;
      if (!slow.Start(fifo, FClips.Medium.File, &error)) {
        open.Missing = error;
        break;
      }
      const double limit = RunInterruptedOpenLimit(fifo, kStopAfterSeconds, &error);
      if (std::isnan(limit))
        Progress("S limit: %s", error.c_str());
      else
        bare.push_back(limit * 1000);
      slow.Stop();
      if (!slow.Start(fifo, FClips.Medium.File, &error)) break;
      const double seconds = PlayerStopDuringOpen(*FPaths.front(), fifo, window.Id(),
                                                  kStopAfterSeconds, &open.Missing);
      if (!std::isnan(seconds)) player.push_back(seconds * 1000);
    }
    open.Extra = Extra("bare_interrupt_ms", Median(bare));
    open = Measured(open, player, {});
  }
  Emit(open);

  TMetric playing = Metric("S", "stop during playback, ms, " + FClips.Large.Label, gkAtMost, 500);
  TBenchWindow playWindow;
  if (MakeWindow(playWindow, FClips.Large, &playing.Missing)) {
    std::vector<double> player;
    for (int round = 0; round < FOptions.Repeat; round++) {
      Progress("S playing, round %d of %d", round + 1, FOptions.Repeat);
      const double seconds =
          PlayerStopDuringPlay(*FPaths.front(), FClips.Large, playWindow.Id(), &playing.Missing);
      if (!std::isnan(seconds)) player.push_back(seconds * 1000);
    }
    playing = Measured(playing, player, {});
  }
  Emit(playing);
}

// Steps back in pause from the middle of the clip, over several rings' length: a step inside
// the ring of the last decoded pictures shows one of them (the goal: one display, 5 ms); a step
// beyond it seeks exactly to the previous picture and fills the ring again (its own line). The
// reference: a bare loop showing a picture held in memory once (one_display_ms).
void TBenchRuns::StepBackCost() {
  const TBenchClip& clip = FClips.Large;
  TMetric inside =
      Metric("R2", "step back in pause inside the ring, ms, " + clip.Label, gkAtMost, 5);
  TMetric beyond = Metric(
      "R2", "step back in pause beyond the ring (exact seek), ms, " + clip.Label + ", 2 s GOP",
      gkNone, 0);
  TBenchWindow window;
  if (!MakeWindow(window, clip, &inside.Missing)) {
    beyond.Missing = inside.Missing;
    Emit(inside);
    return Emit(beyond);
  }
  std::vector<double> fromRing, bySeek, display;
  for (int round = 0; round < FOptions.Repeat; round++) {
    Progress("R2 round %d of %d", round + 1, FOptions.Repeat);
    PlayerStepsBack(*FPaths.front(), clip, window.Id(), kStepsBack, &fromRing, &bySeek,
                    &inside.Missing);
    std::string error;
    const std::vector<double> bare =
        RunShowHeldLimit(FPlayer.FSDL, clip, window.Id(), kHeldPictures, kStepsBack, &error);
    if (bare.empty()) Progress("R2 display: %s", error.c_str());
    for (double seconds : bare) display.push_back(seconds * 1000);
  }
  if (bySeek.empty() && beyond.Missing.empty()) beyond.Missing = "no step went beyond the ring";
  if (!inside.Missing.empty() && beyond.Missing.empty()) beyond.Missing = inside.Missing;
  inside.Extra = Extra("steps", static_cast<double>(fromRing.size())) +
                 Extra("one_display_ms", Median(display));
  beyond.Extra = Extra("steps", static_cast<double>(bySeek.size()));
  Emit(Measured(inside, fromRing, {}));
  Emit(Measured(beyond, bySeek, {}));
}
