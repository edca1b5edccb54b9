// The component's frame step and exact-position operations (the owner's side; the play
// thread's side is in FrameStep.h): ExactPosition, PictureNumber, SeekExact and StepFrame.
#include "player/StepOperations.h"

#include "ffruntime/SyncPrimitives.h"
#include "player/output/FrameStep.h"
#include "player/Lifecycle.h"
#include "player/ROZorada.h"
#include "player/base/SharedAccess.h"
#include "player/clock/PlaybackClock.h"
#include "player/decode/PictureIndex.h"
#include "player/output/PictureRing.h"
#include "player/PlayerThreads.h"

namespace {

constexpr int kDrawWaitMs = 5000;  // a step's picture is drawn long before this
constexpr int kDrawWaitSliceMs = 5;

// Owner, paused, with a seek under way: returns once its picture is drawn (or the state is no
// longer the active one). The play thread's refresh ends a paused seek and then draws its
// picture, under the play lock: once the seek has ended, taking that lock waits for the drawing.
void AwaitPausedSeekPicture(TCustomPlayer* player, TPlaybackState* is) {
  WaitServicingMainThread(
      [&] {
        return player->FState.load() != is ||
               (!LoadShared(is->SeekRequest) &&
                (LoadShared(is->PausedSeekState) == pkIdle || SeekDecodedNoPicture(is)));
      },
      kDrawWaitMs, kDrawWaitSliceMs);
  player->FPlayLock->Acquire();
  player->FPlayLock->Release();
}

}  // namespace

void ResumeFromShownPicture(TCustomPlayer* player, TPlaybackState* is) {
  bool older = false;
  {
    TMutexLock lock(*player->FPlayLock);
    if (player->FState.load() != is || !is->PictureRing) return;
    older = is->PictureRing->ShowsOlderPicture(LoadShared(is->VideoPackets.Serial));
  }
  const int64_t position = player->ExactPosition();
  if (!older || position < 0) return;
  player->SeekExact(position);  // the picture there is the last at or before it
}

int64_t TCustomPlayer::ExactPosition() const {
  TPlaybackState* is = FState;
  if (!is || !LoadShared(is->PictureShown)) return -1;
  const int64_t position = PositionMicroseconds(is, LoadShared(is->ShownPicturePts));
  return position == AV_NOPTS_VALUE ? -1 : position;
}

int64_t TCustomPlayer::PictureNumber() const {
  TPlaybackState* is = FState;
  if (!is || ExactPosition() < 0) return -1;
  return PictureNumberAt(is, LoadShared(is->ShownPicturePts));
}

void TCustomPlayer::SeekExact(int64_t position) { SeekExactly(position, sfExact); }

void TCustomPlayer::SeekExactly(int64_t position, TSeekFlags flags) {
  TPlaybackState* is = FState;
  if (!is) return;
  const bool paused = LoadShared(is->Paused) != 0;
  Seek(position, flags, true);
  // Without a video stream no picture is drawn at all.
  if (!paused || !LoadShared(is->VideoStream)) return;
  AwaitPausedSeekPicture(this, is);
}

bool TCustomPlayer::StepFrame(bool forward) {
  TPlaybackState* is = FState;
  if (!is || !LoadShared(is->VideoStream) || !LoadShared(is->Paused)) return false;
  // A step given right after a paused seek steps from the seek's picture: it waits for it.
  if (LoadShared(is->SeekRequest) || LoadShared(is->PausedSeekState) != pkIdle) {
    AwaitPausedSeekPicture(this, is);
    if (FState.load() != is || LoadShared(is->SeekRequest)) return false;
  }
  const TStepFrom from = StepFrom(is);
  const int64_t target = FrameStepTarget(from, is->FrameDuration, is->Duration, forward);
  if (target < 0) return false;
  const bool fromMemory = FStepHandOff->Step(FState, is, forward) == saShown;
  if (FState.load() != is) return false;
  if (!fromMemory) {
    // Where the next picture's time is not known, the seek shows the first picture after the
    // one on screen.
    if (forward && from.Next == kNextUnknown)
      SeekExactly(from.Position, sfExact | sfAfter);
    else
      SeekExact(target);
    // Without an index the next picture's time is a guess: when the seek shows the same picture
    // again, there was none after it.
    if (FState.load() != is || ExactPosition() == from.Position) return false;
  }
  FStatistics.NoteStep(fromMemory);
  ReportPlayState(this, psStep);
  return true;
}
