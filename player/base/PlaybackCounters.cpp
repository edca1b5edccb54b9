// The playback counters; see PlaybackCounters.h.
#include "player/base/PlaybackCounters.h"

// Each field is loaded on its own, so a picture shown during the call can leave its new time
// beside the old count; the result is not one instant.
TPlaybackStatistics TPlaybackCounters::Read() const {
  TPlaybackStatistics statistics;
  statistics.PicturesShown = FShown.load(std::memory_order_relaxed);
  statistics.PicturesDroppedEarly = FDroppedEarly.load(std::memory_order_relaxed);
  statistics.PicturesDroppedLate = FDroppedLate.load(std::memory_order_relaxed);
  // Summed from the two copies above, not reloaded: 3 early and 2 late give 5 whatever is dropped
  // meanwhile.
  statistics.PicturesDropped = statistics.PicturesDroppedEarly + statistics.PicturesDroppedLate;
  statistics.LastShownAt = FLastShownAt.load(std::memory_order_relaxed);
  statistics.LastShownPts = FLastShownPts.load(std::memory_order_relaxed);
  statistics.LastShownSerial = FLastShownSerial.load(std::memory_order_relaxed);
  statistics.StepsFromMemory = FStepsFromMemory.load(std::memory_order_relaxed);
  statistics.StepsBySeek = FStepsBySeek.load(std::memory_order_relaxed);
  return statistics;
}

// Relaxed stores promise other threads no order: a raised count does not mean the new pts is
// visible yet.
void TPlaybackCounters::NoteShown(double pts, int32_t serial, int64_t at) {
  FLastShownPts.store(pts, std::memory_order_relaxed);
  FLastShownSerial.store(serial, std::memory_order_relaxed);
  FLastShownAt.store(at, std::memory_order_relaxed);
  FShown.fetch_add(1, std::memory_order_relaxed);
}
