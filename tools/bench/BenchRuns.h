// The measurements of kvx-bench, grouped by metric id (P1 ... P7, P2b for the next file's open,
// S for the stop latency, R1 and R2 for frame review): each group runs its bare-loop limit and
// the player alternately, repeats them, takes medians and adds its metric lines, printing each
// as soon as it is known. P1, P2, P2b, P3, R1, P5 and P7 measure the player on two paths, the
// component and the engine (PlayerPath.h), each line against the limit measured in the same
// rounds. Main thread; the player and the limit loops never run at once (SDL is process-wide).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tools/bench/BenchClips.h"
#include "tools/bench/BenchReport.h"

class TROZorada;
class TPlayerPath;

struct TBenchOptions {
  bool Quick = false;
  int Repeat = 5;              // repetitions of each measurement
  std::set<std::string> Only;  // metric ids to run; empty: all
  std::string MediaFolder;
};

// The metric ids, in the order they run.
const std::vector<std::string>& BenchGroups();

class TBenchRuns {
 public:
  // paths: the ways the player is driven, each measured in the groups that take both; the first
  // is the component (the groups that measure one path take it).
  TBenchRuns(const TBenchOptions& options, TROZorada& player,
             const std::vector<TPlayerPath*>& paths, const TBenchClips& clips)
      : FOptions(options), FPlayer(player), FPaths(paths), FClips(clips) {}

  void Run();
  const std::vector<TMetric>& Metrics() const { return FMetrics; }

 private:
  bool Selected(const std::string& id) const;
  void Emit(TMetric metric);
  void Progress(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  void PlayCost(const TBenchClip& clip);              // P1
  void OpenCost(const TBenchClip& clip);              // P2
  void OpenNextCost();                                // P2b
  void SeekCost(const TBenchClip& clip, bool exact);  // P3, exact R1
  void DecodeCore();                                  // P4
  void Speed();                                       // P5
  void Sync();                                        // P6
  void Memory();                                      // P7
  void Growth(TPlayerPath& path);                     // P7, RSS growth over open / play cycles
  void PeakMemory();                                  // P7, peak while playing
  void StopLatency();                                 // S
  void StepBackCost();                                // R2

  // Seconds of playback a play measurement spans.
  double PlaySeconds() const { return FOptions.Quick ? 1.0 : 10; }
  std::vector<double> SeekTargets(const TBenchClip& clip) const;

  const TBenchOptions& FOptions;
  TROZorada& FPlayer;
  const std::vector<TPlayerPath*> FPaths;
  const TBenchClips& FClips;
  std::vector<TMetric> FMetrics;
};
