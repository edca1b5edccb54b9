// The measurements of kvx-bench, grouped by metric id (P1 ... P7, S for the stop latency, R1 and
// R2 for frame review): each
// group runs the player and its bare-loop limit alternately, repeats them, takes medians and
// adds its metric lines, printing each as soon as it is known. Main thread; the player and the
// limit loops never run at once (SDL is process-wide).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tools/bench/BenchClips.h"
#include "tools/bench/BenchReport.h"

class TROZorada;

struct TBenchOptions {
  bool Quick = false;
  int Repeat = 5;               // repetitions of each measurement
  std::set<std::string> Only;   // metric ids to run; empty: all
  std::string MediaFolder;
};

// The metric ids, in the order they run.
const std::vector<std::string>& BenchGroups();

class TBenchRuns {
 public:
  TBenchRuns(const TBenchOptions& options, TROZorada& player, const TBenchClips& clips)
      : FOptions(options), FPlayer(player), FClips(clips) {}

  void Run();
  const std::vector<TMetric>& Metrics() const { return FMetrics; }

 private:
  bool Selected(const std::string& id) const;
  void Emit(TMetric metric);
  void Progress(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  void PlayCost(const TBenchClip& clip);  // P1
  void OpenCost();                        // P2
  void SeekCost(bool exact);              // P3, exact R1
  void DecodeCore();                      // P4
  void Speed();                           // P5
  void Sync();                            // P6
  void Memory();                          // P7
  void StopLatency();                     // S
  void StepBackCost();                    // R2

  // Seconds of playback a play measurement spans.
  double PlaySeconds() const { return FOptions.Quick ? 1.0 : 10; }
  std::vector<double> SeekTargets(const TBenchClip& clip) const;

  const TBenchOptions& FOptions;
  TROZorada& FPlayer;
  const TBenchClips& FClips;
  std::vector<TMetric> FMetrics;
};
