// Playback statistics; see PlaybackStatistics.h.
#include "player/PlaybackStatistics.h"

#include "ffruntime/AVUtilBinding.h"
#include "player/HandlerBoundary.h"
#include "player/clock/PlaybackClock.h"
#include "player/ROZorada.h"

// Counts shown and dropped pictures in the player's FStatistics; a shown one is counted before
// OnPictureShown runs, so the handler's own call follows its count.
void NotePictureShown(TCustomPlayer* player, TPlaybackState* is, double pts, int32_t serial) {
  // Read once, so the counters and the handler get the same time.
  const int64_t at = ff::av_gettime_relative();
  player->FStatistics.NoteShown(pts, serial, at);
  if (player->OnPictureShown)
    CallHandler(player, "OnPictureShown",
                [&] { player->OnPictureShown(player, pts, ClockGet(&is->AudClock), at); });
}

void NotePictureDropped(TCustomPlayer* player, TDropKind kind) {
  player->FStatistics.NoteDropped(kind);
}
