// Playback statistics; see PlaybackStatistics.h.
#include "player/output/PlaybackStatistics.h"

#include "player/base/PlaybackContext.h"
#include "player/clock/PlaybackClock.h"

void NotePictureShown(TPlaybackState* is, double pts, int32_t serial) {
  // The audio clock is read here, during the call, so its value belongs to this display; without
  // an events object nothing is reported.
  if (IPlaybackEvents* events = is->Context->Events)
    events->PictureShown(pts, serial, ClockGet(&is->AudClock));
}

void NotePictureDropped(TPlaybackState* is, TDropKind kind) {
  // Without counters the drop goes uncounted.
  if (TPlaybackCounters* counters = is->Context->Statistics) counters->NoteDropped(kind);
}
