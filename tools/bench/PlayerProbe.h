// The player's side of each measurement, through a path (the component's public interface, or the
// engine as the host drives it: PlayerPath.h) and the component's statistics: what a host sees.
// Sound goes to SDL's dummy driver, pictures into a bench window of the picture's size. Main
// thread (the stop measurements use one helper thread for the call that blocks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/bench/BenchClips.h"

class TPlayerPath;

struct TPlayerPlay {
  double CpuPerSecond = 0;    // CPU seconds per played (media) second
  double CpuPerWall = 0;      // CPU seconds per wall second
  double AdvancePerWall = 0;  // media seconds shown per wall second
  double ShownPerDue = 0;     // pictures shown per picture due at the clip's rate and the speed
  int64_t Dropped = 0;        // pictures dropped while measured
  int64_t PeakResident = 0;   // bytes
  std::vector<double> SyncErrorsMs;  // |pts - audio clock| of each picture shown
};

// Plays clip at speed for wallSeconds, measured from one media second after the first picture.
bool PlayerPlay(TPlayerPath& path, const TBenchClip& clip, uintptr_t window, double speed,
                double wallSeconds, TPlayerPlay* result, std::string* error);
// Wall seconds from Open (paused) to the first picture shown; NaN with the reason.
double PlayerOpenToPicture(TPlayerPath& path, const TBenchClip& clip, uintptr_t window,
                           std::string* error);
// Wall seconds from the Open of next, while playing has played for a second, to next's first
// picture shown; NaN with the reason.
double PlayerOpenNext(TPlayerPath& path, const TBenchClip& playing, const TBenchClip& next,
                      uintptr_t window, std::string* error);
// Paused seeks to targets: wall seconds from Seek to the new picture shown, and that picture's
// time; exact: exact seeks (the picture holding the target).
bool PlayerSeeks(TPlayerPath& path, const TBenchClip& clip, uintptr_t window,
                 const std::vector<double>& targets, std::vector<double>* seconds,
                 std::vector<double>* shownPts, std::string* error, bool exact);
// Wall milliseconds of each of steps picture steps back in pause, from the middle of the clip:
// those shown from the ring of the last decoded pictures, and those that sought.
bool PlayerStepsBack(TPlayerPath& path, const TBenchClip& clip, uintptr_t window, int steps,
                     std::vector<double>* fromRing, std::vector<double>* bySeek,
                     std::string* error);
// Resident bytes after each of cycles open / play for playSeconds / stop cycles over files in turn.
bool PlayerOpenPlayCycles(TPlayerPath& path, const std::vector<const TBenchClip*>& files,
                          uintptr_t window, int cycles, double playSeconds,
                          std::vector<int64_t>* resident, std::string* error);
// Seconds from Stop to the return of an Open blocked on the slow file, Stop called stopAfter
// seconds into the open; NaN with the reason.
double PlayerStopDuringOpen(TPlayerPath& path, const std::string& slowFile, uintptr_t window,
                            double stopAfter, std::string* error);
// Seconds a Stop (waiting) takes while clip plays; NaN with the reason.
double PlayerStopDuringPlay(TPlayerPath& path, const TBenchClip& clip, uintptr_t window,
                            std::string* error);
