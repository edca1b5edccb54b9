// What playback showed and dropped, for benchmarks and tests: counters kept by the component
// for its whole life (readers take differences), and the picture-shown notification with the
// audio clock read at the moment of display (the sync error a viewer sees).
//
// The refresh step calls NotePictureShown on the play thread right after a new picture is
// displayed (not for redraws of the same picture); the refresh step calls NotePictureDropped for
// a late picture it skips, the video decoder for a picture it drops early. Statistics() may be read from
// any thread: the counters are atomics, each written by one thread at a time.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

class TCustomPlayer;
struct TPlaybackState;

// Where a picture was dropped: before it was queued (the decoder found it late already) or by
// the refresh step, which skipped it when its time had passed.
enum class TDropKind { Early, Late };

struct TPlaybackStatistics {
  int64_t PicturesShown = 0;         // new pictures displayed
  int64_t PicturesDroppedEarly = 0;  // dropped by the video decoder before queueing
  int64_t PicturesDroppedLate = 0;   // skipped by the refresh step
  int64_t PicturesDropped = 0;       // both
  int64_t LastShownAt = 0;      // av_gettime_relative() of the last display, microseconds; 0 before
  double LastShownPts = NAN;    // seconds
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
    (kind == TDropKind::Early ? FDroppedEarly : FDroppedLate).fetch_add(1, std::memory_order_relaxed);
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

// Play thread, after the display of a new picture of pts (seconds) and serial: counts it and
// calls the component's OnPictureShown with the audio clock now (NaN without audio).
void NotePictureShown(TCustomPlayer* player, TPlaybackState* is, double pts, int32_t serial);
// Play thread (a late picture skipped) or video decoder thread (an early drop).
void NotePictureDropped(TCustomPlayer* player, TDropKind kind);
