// The counters of what playback showed and dropped: written by the playback threads (each
// counter by one thread at a time, relaxed atomics), read from any thread. The component keeps
// one set for its whole life and hands it down in the playback context.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

// Where a picture was dropped: before it was queued (the decoder found it late already) or by
// the refresh step, which skipped it when its time had passed.
enum TDropKind : int32_t { dkEarly, dkLate };

struct TPlaybackStatistics {
  int64_t PicturesShown = 0;         // new pictures displayed
  int64_t PicturesDroppedEarly = 0;  // dropped by the video decoder before queueing
  int64_t PicturesDroppedLate = 0;   // skipped by the refresh step
  int64_t PicturesDropped = 0;       // both
  int64_t LastShownAt = 0;    // av_gettime_relative() of the last display, microseconds; 0 before
  double LastShownPts = NAN;  // seconds
  int32_t LastShownSerial = -1;
  // Frame steps (owner's thread): shown from pictures decoded already (the ring of the last
  // pictures, or the picture queue), or by an accurate seek.
  int64_t StepsFromMemory = 0;
  int64_t StepsBySeek = 0;
};

class TPlaybackCounters {
 public:
  TPlaybackStatistics Read() const;
  void NoteShown(double pts, int32_t serial, int64_t at);
  void NoteDropped(TDropKind kind) {
    (kind == dkEarly ? FDroppedEarly : FDroppedLate).fetch_add(1, std::memory_order_relaxed);
  }
  void NoteStep(bool fromMemory) {
    (fromMemory ? FStepsFromMemory : FStepsBySeek).fetch_add(1, std::memory_order_relaxed);
  }

 private:
  std::atomic<int64_t> FShown{0};
  std::atomic<int64_t> FDroppedEarly{0};
  std::atomic<int64_t> FDroppedLate{0};
  std::atomic<int64_t> FLastShownAt{0};
  std::atomic<double> FLastShownPts{NAN};
  std::atomic<int32_t> FLastShownSerial{-1};
  std::atomic<int64_t> FStepsFromMemory{0};
  std::atomic<int64_t> FStepsBySeek{0};
};
