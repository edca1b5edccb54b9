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
#include "tools/bench/PlayerProbe.h"
#include "tools/bench/ProcessStats.h"
#include "tools/bench/SiblingTool.h"
#include "tools/bench/SlowFile.h"
#include "tools/bench/XDisplay.h"

namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;
// Also part of the P3 and R1 metric text, so changing it changes those lines.
constexpr int kSeekTargets = 20;
constexpr int kStepsBack = 64;    // three rings' length at 1080p
constexpr int kHeldPictures = 16; // pictures the display reference shows in turn
constexpr double kSyncSeconds = 20;
constexpr double kStopAfterSeconds = 0.3;
constexpr int kOpenStopCycles = 200;
// Memory growth is counted from the end of this many cycles, which leaves what the first opens
// allocate once out of the figure.
constexpr int kCyclesBeforeBase = 10;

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
TMetric Measured(TMetric metric, const std::vector<double>& player, const std::vector<double>& limit) {
  metric.Player = Median(player);
  // An empty limit list leaves Limit as the caller set it: NaN for most groups, 1.0 for Speed.
  if (!limit.empty()) metric.Limit = Median(limit);
  if (!player.empty()) metric.Missing.clear();
  return metric;
}

std::string Extra(const char* key, double value) { return std::string(" ") + key + "=" + FormatFigure(value); }

// A window of the clip's picture size; false with the reason.
bool MakeWindow(TBenchWindow& window, const TBenchClip& clip, std::string* error) {
  // The lower bound also gives a usable window for a clip without pictures, whose width and height
  // are 0.
  return window.Create(std::max(clip.Width, 320), std::max(clip.Height, 240), error);
}

// "key=value" out of kvx-decode's bench lines.
double FieldOf(const std::string& output, const std::string& key) {
  // The last occurrence wins, so a final summary line beats earlier ones. The match is plain text:
  // looking for "ratio" would also hit a longer key that ends in it. A missing key gives NaN.
  const size_t at = output.rfind(key + "=");
  return at == std::string::npos ? NAN : std::strtod(output.c_str() + at + key.size() + 1, nullptr);
}

}  // namespace

// Each id here has its Selected test in Run; a new group needs both.
const std::vector<std::string>& BenchGroups() {
  static const std::vector<std::string> groups{"P1", "P2", "P3", "P4", "P5", "P6", "P7", "S", "R1", "R2"};
  return groups;
}

// An empty selection means that every group runs.
bool TBenchRuns::Selected(const std::string& id) const { return FOptions.Only.empty() || FOptions.Only.count(id); }

// Progress goes to stderr so that stdout carries nothing but metric lines and the summary.
void TBenchRuns::Progress(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  std::fprintf(stderr, "kvx-bench: ");
  std::vfprintf(stderr, format, args);
  std::fprintf(stderr, "\n");
  va_end(args);
}

// Takes the metric by value and moves it into FMetrics for the closing summary, so the printing
// has to come before the move. Callers also emit metrics that could not be measured; one with a
// goal then counts as missed instead of vanishing from the total.
void TBenchRuns::Emit(TMetric metric) {
  if (!metric.Missing.empty()) Progress("%s (%s): no player figure: %s", metric.Id.c_str(), metric.What.c_str(),
                                        metric.Missing.c_str());
  std::printf("%s\n", FormatMetric(metric).c_str());
  // Flushed line by line, so a reader on a pipe sees a metric once its group is done, and a later
  // crash does not lose it.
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

// The groups run in this fixed order, whatever order they were asked for in. The summary must come
// last, since it counts what the groups have put into FMetrics.
void TBenchRuns::Run() {
  if (Selected("P1")) {
    PlayCost(FClips.Large);
    PlayCost(FClips.Medium);
  }
  if (Selected("P2")) OpenCost();
  if (Selected("P3")) SeekCost(false);
  if (Selected("P4")) DecodeCore();
  if (Selected("P5")) Speed();
  if (Selected("P6")) Sync();
  if (Selected("P7")) Memory();
  if (Selected("S")) StopLatency();
  if (Selected("R1")) SeekCost(true);
  if (Selected("R2")) StepBackCost();
  std::printf("%s\n", FormatSummary(FMetrics).c_str());
  std::fflush(stdout);
}

void TBenchRuns::PlayCost(const TBenchClip& clip) {
  TMetric metric = Metric("P1", "CPU s per played s, " + clip.Label + ", 1x", TGoalKind::AtMost, 1.2);
  TBenchWindow window;
  std::string error;
  // Without a window the line is still printed, with the reason in Missing and "none" for the
  // player.
  if (!MakeWindow(window, clip, &metric.Missing)) return Emit(metric);
  std::vector<double> player, limit, burst;
  for (int round = 0; round < FOptions.Repeat; round++) {
    Progress("P1 %s, round %d of %d", clip.Label.c_str(), round + 1, FOptions.Repeat);
    // The limit plays in real time as the player does; the same loop run as fast as it goes
    // (warm caches, no sleeps) is printed beside it for reference.
    for (const bool realTime : {true, false}) {
      TLimitPlay bare;
      // A failed limit run is reported and skipped; the player is still measured in that round.
      // Limit and player take turns within a round, so slow changes in machine load touch both.
      if (RunPlayLimit(FPlayer.FSDL, clip, window.Id(), PlaySeconds(), realTime, &bare, &error))
        (realTime ? limit : burst).push_back(bare.CpuPerSecond);
      else
        Progress("P1 limit: %s", error.c_str());
    }
    TPlayerPlay played;
    if (PlayerPlay(FPlayer, clip, window.Id(), 1.0, PlaySeconds(), &played, &metric.Missing))
      player.push_back(played.CpuPerSecond);
  }
  // The burst figure is an extra field and takes no part in the ratio.
  metric.Extra = Extra("burst_limit", Median(burst));
  Emit(Measured(metric, player, limit));
}

void TBenchRuns::OpenCost() {
  const TBenchClip& clip = FClips.Large;
  TMetric metric = Metric("P2", "open to first picture, s, " + clip.Label + ", paused", TGoalKind::AtMost, 1.3);
  TBenchWindow window;
  std::string error;
  if (!MakeWindow(window, clip, &metric.Missing)) return Emit(metric);
  std::vector<double> player, limit;
  for (int round = 0; round < FOptions.Repeat; round++) {
    Progress("P2 round %d of %d", round + 1, FOptions.Repeat);
    const double bare = RunOpenLimit(FPlayer.FSDL, clip, window.Id(), &error);
    // NaN marks a failed run and must stay out of the list, where it would upset the median.
    if (std::isnan(bare))
      Progress("P2 limit: %s", error.c_str());
    else
      limit.push_back(bare);
    // A failure leaves its reason in metric.Missing; Measured clears it if another round gave a
    // figure.
    const double seconds = PlayerOpenToPicture(FPlayer, clip, window.Id(), &metric.Missing);
    if (!std::isnan(seconds)) player.push_back(seconds);
  }
  Emit(Measured(metric, player, limit));
}

// Paused seeks (P3), or exact ones (R1), against decoding from the key frame up to the picture
// the player showed and one display.
void TBenchRuns::SeekCost(bool exact) {
  const TBenchClip& clip = FClips.Large;
  const std::string id = exact ? "R1" : "P3";
  TMetric metric = Metric(id, std::string(exact ? "exact " : "") + "paused seek to picture shown, s, " + clip.Label +
                                  ", " + std::to_string(kSeekTargets) + " targets, 2 s GOP",
                          TGoalKind::AtMost, 1.3);
  TBenchWindow window;
  std::string error;
  if (!MakeWindow(window, clip, &metric.Missing)) return Emit(metric);
  // Worked out once, so player and limit seek to the same places in each round.
  const std::vector<double> targets = SeekTargets(clip);
  std::vector<double> player, limit;
  for (int round = 0; round < FOptions.Repeat; round++) {
    Progress("%s round %d of %d", id.c_str(), round + 1, FOptions.Repeat);
    std::vector<double> seconds, shownPts;
    // Figures from the rounds go into one pool, so the median is taken over single seeks and not
    // over round averages.
    if (PlayerSeeks(FPlayer, clip, window.Id(), targets, &seconds, &shownPts, &metric.Missing, exact))
      player.insert(player.end(), seconds.begin(), seconds.end());
    // Has to follow PlayerSeeks: shownPts tells the bare loop which pictures the player ended on,
    // so both do the work for the same picture.
    const std::vector<double> bare = RunSeekLimit(FPlayer.FSDL, clip, window.Id(), targets, shownPts, &error);
    if (bare.empty()) Progress("%s limit: %s", id.c_str(), error.c_str());
    limit.insert(limit.end(), bare.begin(), bare.end());
  }
  Emit(Measured(metric, player, limit));
}

void TBenchRuns::DecodeCore() {
  const TBenchClip& clip = FClips.Short;
  TMetric metric = Metric("P4", "decode core fps against the bare decode loop, " + clip.Label + ", " +
                                    std::to_string(static_cast<int>(clip.Seconds)) + " s",
                          TGoalKind::AtLeast, 0.95);
  std::vector<double> core, bare, ratio;
  for (int round = 0; round < FOptions.Repeat; round++) {
    Progress("P4 round %d of %d", round + 1, FOptions.Repeat);
    std::string output, error;
    // The measuring happens in the separate kvx-decode process, and its output is read back as
    // text. A failed run costs one round, and its reason is dropped again if another round
    // succeeds.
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
  // MetricRatio prefers the Ratio set above to Player / Limit. With runs of 95/100, 120/100 and
  // 99/110 the ratios are 0.95, 1.20 and 0.90, median 0.95, while the medians 99 and 100 would
  // give 0.99.
  Emit(Measured(metric, core, bare));
}

void TBenchRuns::Speed() {
  const TBenchClip& clip = FClips.Large;
  TBenchWindow window;
  std::string error;
  // One window serves the three speeds. If it cannot be made, the rounds are skipped but a line is
  // still emitted for each speed, with the reason from error.
  const bool windowMade = MakeWindow(window, clip, &error);
  for (const double speed : {2.0, 4.0, 8.0}) {
    char what[128];
    std::snprintf(what, sizeof(what), "position advance per wall s / speed, %s, %gx, SoundTouch", clip.Label.c_str(),
                  speed);
    TMetric metric = Metric("P5", what, TGoalKind::AtLeast, 0.98);
    // The ideal is 1.0, so the ratio equals the player's figure and the goal of 0.98 applies to it
    // directly.
    metric.Limit = 1.0;
    metric.Missing = error;
    // Wall time the clip's length allows at this speed, after the first media second.
    const double wall = std::min(PlaySeconds(), (clip.Seconds - 1.5) / speed);
    std::vector<double> advance, dropped, cpu;
    for (int round = 0; windowMade && round < FOptions.Repeat; round++) {
      Progress("P5 %gx, round %d of %d", speed, round + 1, FOptions.Repeat);
      TPlayerPlay played;
      // High speeds leave little time to measure: a 30 s clip at 8x allows (30 - 1.5) / 8, about
      // 3.6 s of wall time, and the 6 s quick clip about 0.56 s.
      if (!PlayerPlay(FPlayer, clip, window.Id(), speed, wall, &played, &metric.Missing)) continue;
      // Dividing by the speed makes the three lines comparable: 3.96 media seconds per wall second
      // at 4x gives 0.99.
      advance.push_back(played.AdvancePerWall / speed);
      dropped.push_back(static_cast<double>(played.Dropped));
      cpu.push_back(played.CpuPerWall);
    }
    metric.Extra = Extra("dropped", Median(dropped)) + Extra("cpu_per_wall_s", Median(cpu));
    // The empty limit list keeps the 1.0 set above.
    Emit(Measured(metric, advance, {}));
  }
}

void TBenchRuns::Sync() {
  const TBenchClip& clip = FClips.Large;
  // The length chosen here is written into the metric text, so quick and full figures can be told
  // apart.
  const double seconds = FOptions.Quick ? PlaySeconds() : kSyncSeconds;
  char what[128];
  std::snprintf(what, sizeof(what), "sync error |pts - audio clock| p95, ms, %s, 1x, %g s", clip.Label.c_str(),
                seconds);
  TMetric metric = Metric("P6", what, TGoalKind::AtMost, 20);
  TBenchWindow window;
  if (!MakeWindow(window, clip, &metric.Missing)) return Emit(metric);
  std::vector<double> p50, p95, samples;
  for (int round = 0; round < FOptions.Repeat; round++) {
    Progress("P6 round %d of %d", round + 1, FOptions.Repeat);
    TPlayerPlay played;
    if (!PlayerPlay(FPlayer, clip, window.Id(), 1.0, seconds, &played, &metric.Missing)) continue;
    p50.push_back(Percentile(played.SyncErrorsMs, 50));
    // Percentiles are taken within a round and the median over rounds afterwards. Rounds with 12,
    // 35 and 14 ms report 14, so a single disturbed round does not decide the result.
    p95.push_back(Percentile(played.SyncErrorsMs, 95));
    samples.push_back(static_cast<double>(played.SyncErrorsMs.size()));
  }
  metric.Extra = Extra("p50", Median(p50)) + Extra("pictures", Median(samples));
  // There is no bare-loop limit here, so the goal of 20 ms applies to the player's own figure.
  Emit(Measured(metric, p95, {}));
}

void TBenchRuns::Memory() {
  // Must stay above kCyclesBeforeBase, as growth is the last reading minus the one after that
  // cycle. Quick runs make 15 cycles, which leaves 5 to show growth.
  const int cycles = FOptions.Quick ? kCyclesBeforeBase + 5 : kOpenStopCycles;
  TMetric growth = Metric("P7", "RSS growth MB, " + std::to_string(cycles) + " open/stop cycles minus the first " +
                                    std::to_string(kCyclesBeforeBase),
                          TGoalKind::AtMost, 1.0);
  TBenchWindow window;
  if (MakeWindow(window, FClips.Medium, &growth.Missing)) {
    Progress("P7 %d open/stop cycles", cycles);
    std::vector<int64_t> resident;
    if (PlayerOpenStopCycles(FPlayer, {&FClips.Medium, &FClips.AudioOnly, &FClips.Large}, window.Id(), cycles,
                             &resident, &growth.Missing) &&
        static_cast<int>(resident.size()) == cycles) {
      // The size check above guards this index. Index 9 is the reading after the tenth cycle:
      // 120.0 MB there and 120.6 MB at the end is a growth of 0.6, within the goal of 1.0. If
      // memory shrinks, the figure is negative and meets the goal too.
      growth.Player = (resident.back() - resident[kCyclesBeforeBase - 1]) / kMegabyte;
      growth.Extra = Extra("rss_after_first_mb", resident[kCyclesBeforeBase - 1] / kMegabyte) +
                     Extra("rss_after_all_mb", resident.back() / kMegabyte);
      // This metric has a single run and does not pass through Measured, so its reason is cleared
      // here.
      growth.Missing.clear();
    }
  }
  Emit(growth);

  // Peak while playing the large clip, against the limit loop's peak over the same clip.
  const TBenchClip& clip = FClips.Large;
  // Without a goal the peak is printed for information and stays out of the summary's counts.
  TMetric peak = Metric("P7", "peak RSS MB while playing, " + clip.Label + ", 1x", TGoalKind::None, 0);
  TBenchWindow playWindow;
  if (MakeWindow(playWindow, clip, &peak.Missing)) {
    std::vector<double> player, limit;
    for (int round = 0; round < FOptions.Repeat; round++) {
      Progress("P7 peak, round %d of %d", round + 1, FOptions.Repeat);
      TLimitPlay bare;
      std::string error;
      // The loop runs unpaced here, since its peak memory is wanted and not its CPU cost. A failed
      // run is left out, and the limit prints as "none" if no round gives one.
      if (RunPlayLimit(FPlayer.FSDL, clip, playWindow.Id(), PlaySeconds(), false, &bare, &error))
        limit.push_back(bare.PeakResident / kMegabyte);
      TPlayerPlay played;
      if (PlayerPlay(FPlayer, clip, playWindow.Id(), 1.0, PlaySeconds(), &played, &peak.Missing))
        player.push_back(played.PeakResident / kMegabyte);
    }
    // Done inside the window check, so that a failed window leaves the NaN figures and its reason
    // as they are.
    peak = Measured(peak, player, limit);
  }
  Emit(peak);
}

void TBenchRuns::StopLatency() {
  TMetric open = Metric("S", "stop during a blocked open, ms", TGoalKind::AtMost, 100);
  TBenchWindow window;
  std::string error;
  if (MakeWindow(window, FClips.Medium, &open.Missing)) {
    // The process id keeps two benches that share a media folder from using the same path.
    const std::string fifo = FOptions.MediaFolder + "/slow-" + std::to_string(getpid()) + ".mp4";
    std::vector<double> player, bare;
    for (int round = 0; round < FOptions.Repeat; round++) {
      Progress("S blocked open, round %d of %d", round + 1, FOptions.Repeat);
      TSlowFile slow;
      if (!slow.Start(fifo, FClips.Medium.File, &error)) {
        // Without the slow file there is nothing to block on, so the rounds end here. Figures from
        // earlier rounds still count.
        open.Missing = error;
        break;
      }
      const double limit = RunInterruptedOpenLimit(fifo, kStopAfterSeconds, &error);
      if (std::isnan(limit))
        Progress("S limit: %s", error.c_str());
      else
        bare.push_back(limit * 1000);
      // The bare open has already used this slow file, so it is stopped and started again for the
      // player. Both then meet an open that blocks from the beginning.
      slow.Stop();
      if (!slow.Start(fifo, FClips.Medium.File, &error)) break;
      // Given the same delay before the stop as the bare open, so the two times can be compared.
      // Seconds become milliseconds below.
      const double seconds = PlayerStopDuringOpen(FPlayer, fifo, window.Id(), kStopAfterSeconds, &open.Missing);
      if (!std::isnan(seconds)) player.push_back(seconds * 1000);
    }
    // The bare interrupt time is printed beside the result and not set as the limit. With a limit
    // the goal of 100 would apply to the ratio instead of to the milliseconds.
    open.Extra = Extra("bare_interrupt_ms", Median(bare));
    open = Measured(open, player, {});
  }
  Emit(open);

  TMetric playing = Metric("S", "stop during playback, ms, " + FClips.Large.Label, TGoalKind::AtMost, 500);
  // The second metric has its own window and reason, so it is measured even when the blocked open
  // could not be.
  TBenchWindow playWindow;
  if (MakeWindow(playWindow, FClips.Large, &playing.Missing)) {
    std::vector<double> player;
    for (int round = 0; round < FOptions.Repeat; round++) {
      Progress("S playing, round %d of %d", round + 1, FOptions.Repeat);
      const double seconds = PlayerStopDuringPlay(FPlayer, FClips.Large, playWindow.Id(), &playing.Missing);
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
  TMetric inside = Metric("R2", "step back in pause inside the ring, ms, " + clip.Label, TGoalKind::AtMost, 5);
  TMetric beyond = Metric("R2", "step back in pause beyond the ring (exact seek), ms, " + clip.Label + ", 2 s GOP",
                          TGoalKind::None, 0);
  TBenchWindow window;
  // MakeWindow stores its reason in inside alone, so it is copied to beyond and both lines are
  // emitted.
  if (!MakeWindow(window, clip, &inside.Missing)) {
    beyond.Missing = inside.Missing;
    Emit(inside);
    return Emit(beyond);
  }
  std::vector<double> fromRing, bySeek, display;
  for (int round = 0; round < FOptions.Repeat; round++) {
    Progress("R2 round %d of %d", round + 1, FOptions.Repeat);
    // One walk back fills both lists, depending on whether a step was served from the ring or by a
    // seek. The times must arrive in milliseconds, as they go into the metrics unscaled.
    PlayerStepsBack(FPlayer, clip, window.Id(), kStepsBack, &fromRing, &bySeek, &inside.Missing);
    std::string error;
    const std::vector<double> bare = RunShowHeldLimit(FPlayer.FSDL, clip, window.Id(), kHeldPictures, kStepsBack, &error);
    if (bare.empty()) Progress("R2 display: %s", error.c_str());
    // RunShowHeldLimit gives seconds, unlike the step times, hence the factor.
    for (double seconds : bare) display.push_back(seconds * 1000);
  }
  // If the ring covers the whole walk, there is no step to time by seeking. That is explained here
  // and, as the metric has no goal, does not count as a miss.
  if (bySeek.empty() && beyond.Missing.empty()) beyond.Missing = "no step went beyond the ring";
  if (!inside.Missing.empty() && beyond.Missing.empty()) beyond.Missing = inside.Missing;
  // The step counts show how many samples stand behind each median, since the split between ring
  // and seek is not fixed beforehand.
  inside.Extra = Extra("steps", static_cast<double>(fromRing.size())) + Extra("one_display_ms", Median(display));
  beyond.Extra = Extra("steps", static_cast<double>(bySeek.size()));
  Emit(Measured(inside, fromRing, {}));
  Emit(Measured(beyond, bySeek, {}));
}
