// The picture on screen and frame steps; see FrameStep.h.
#include "player/FrameStep.h"

#include <algorithm>
#include <cmath>

#include "ffruntime/SyncPrimitives.h"
#include "player/PlaybackData.h"
#include "player/PlayerThreads.h"
#include "player/ROZorada.h"
#include "player/SharedAccess.h"

namespace {

constexpr int kDrawWaitMs = 5000;  // a step's picture is drawn long before this
constexpr int kDrawWaitSliceMs = 5;

}  // namespace

int64_t FrameStepTarget(int64_t position, double duration, int64_t end, bool forward) {
  if (position < 0 || !(duration > 0)) return -1;
  const int64_t length = std::llround(duration * kMicroseconds);
  const int64_t target = position + (forward ? length + length / 2 : -length / 2);
  if (target < 0 || (end > 0 && target >= end)) return -1;
  return target;
}

int64_t TCustomPlayer::ExactPosition() const {
  TPlaybackState* is = FState;
  if (!is || !LoadShared(is->PictureShown)) return -1;
  const double pts = LoadShared(is->ShownPicturePts);
  if (std::isnan(pts)) return -1;
  return std::llround(pts * kMicroseconds) - is->StartTime;
}

int64_t TCustomPlayer::PictureNumber() const {
  TPlaybackState* is = FState;
  const int64_t position = ExactPosition();
  if (position < 0 || !is || !(is->FrameDuration > 0)) return -1;
  return std::llround(position / (is->FrameDuration * kMicroseconds));
}

void TCustomPlayer::SeekExact(int64_t position) {
  TPlaybackState* is = FState;
  if (!is || LoadShared(is->SeekRequest)) return;
  const bool paused = LoadShared(is->Paused) != 0;
  // At or past the end the picture wanted is the last one: no picture holds a later time, and a
  // paused seek would wait for a drawing that never comes.
  if (is->Duration > 0 && is->FrameDuration > 0)
    position = std::min<int64_t>(position, is->Duration - std::llround(is->FrameDuration * kMicroseconds / 2));
  FAccurateStepSeek = true;
  Seek(position, 0, true);
  // Without a video stream no picture is drawn at all.
  if (!paused || !LoadShared(is->VideoStream)) return;
  // The play thread's refresh ends a paused seek and then draws its picture, under the play
  // lock: once the seek has ended, taking that lock waits for the drawing.
  WaitServicingMainThread(
      [&] { return FState.load() != is || LoadShared(is->PausedSeekState) == pkIdle; },
      kDrawWaitMs, kDrawWaitSliceMs);
  FPlayLock->Acquire();
  FPlayLock->Release();
}

bool TCustomPlayer::StepFrame(bool forward) {
  TPlaybackState* is = FState;
  if (!is || !LoadShared(is->VideoStream) || !LoadShared(is->Paused) || LoadShared(is->SeekRequest))
    return false;
  const int64_t target = FrameStepTarget(ExactPosition(), is->FrameDuration, is->Duration, forward);
  if (target < 0) return false;
  SeekExact(target);
  if (FState.load() != is) return false;
  ReportPlayState(this, psStep);
  return true;
}
