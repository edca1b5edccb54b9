// The picture on screen and frame steps; see FrameStep.h.
#include "player/FrameStep.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <chrono>
#include <cmath>

#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/FFDeleters.h"
#include "ffruntime/SyncPrimitives.h"
#include "player/FrameQueue.h"
#include "player/PictureRing.h"
#include "player/PlaybackClock.h"
#include "player/PlaybackData.h"
#include "player/PlaybackStatistics.h"
#include "player/PlayerThreads.h"
#include "player/QueuePicture.h"
#include "player/ROZorada.h"
#include "player/SharedAccess.h"
#include "player/VideoRefresh.h"
#include "rtl/Thread.h"

namespace {

constexpr int kDrawWaitMs = 5000;  // a step's picture is drawn long before this
constexpr int kDrawWaitSliceMs = 5;
// The play thread answers a step from memory at its next pass (it is woken for it), or, for a
// step forward, once the decoder has queued the next picture; after this the step seeks.
constexpr int kAnswerWaitMs = 2000;
constexpr int kAnswerWaitSliceMs = 1;

// Whether a step may be served from decoded pictures now: paused, a picture on screen, no
// seek under way.
bool MayStepFromMemory(const TPlaybackState* is) {
  return LoadShared(is->Paused) && LoadShared(is->PictureShown) && !LoadShared(is->SeekRequest) &&
         LoadShared(is->PausedSeekState) == pkIdle;
}

// A picture from the ring is copied into the overlay on the play thread: the hooks must see
// every picture on the video decoder thread, and a picture that needs scaling would use the
// decoder thread's scaler; those steps seek instead.
bool RingPictureNeedsDecoderThread(const TCustomPlayer* player) {
  return (player->VideoHook() && player->OnVideoHook) ||
         (player->FrameHook() && player->OnFrameHook) || player->NoVideoFilters();
}

// The picture queue's slot on screen (kept as the last shown), or nil.
TQueuedFrame* SlotOnScreen(TPlaybackState* is) {
  TFrameQueue* f = &is->PictureQueue;
  if (!f->ReadIndexShown || LoadShared(f->DisplayedIndex) != f->ReadIndex) return nullptr;
  TQueuedFrame* vp = FrameQueuePeekLast(f);
  if (!vp->Overlay || !LoadShared(vp->Allocated) ||
      vp->Pts != LoadShared(is->ShownPicturePts))
    return nullptr;
  return vp;
}

// Copies the ring's picture into the slot on screen and shows it there: the slot then stands
// for the picture (its time for the snapshot and a redraw), as a shown picture of the queue does.
bool ShowInSlot(TCustomPlayer* player, TPlaybackState* is, TQueuedFrame* vp, AVFrame* picture,
                const TRingStep& step) {
  player->FSDL.SDL_LockYUVOverlay(vp->Overlay);
  const bool filled = FillOverlay(player, is, picture, vp, step.Pts);
  player->FSDL.SDL_UnlockYUVOverlay(vp->Overlay);
  if (!filled) return false;
  TFrameQueue* f = &is->PictureQueue;
  player->FSDL.SDL_mutexP(f->Mutex);
  vp->Pts = step.Pts;
  vp->Duration = step.Duration;
  UpdateVideoClock(is, step.Pts, vp->Serial);
  player->FSDL.SDL_mutexV(f->Mutex);
  StoreShared(is->ShownPicturePts, step.Pts);
  if (!player->DisableDisplay() && is->ShowMode == smVideo) {
    // Shown again as the queue's last picture: the display step draws the slot at the read side.
    FrameQueuePrev(f);
    VideoDisplay(player, is);
    FrameQueueNext(player, f);
    NotePictureShown(player, is, step.Pts, vp->Serial);
  }
  // A step back is a position the user chose: reported though it lies before the last one.
  player->FLastPositionGeneration = -1;
  player->ReportPosition();
  return true;
}

TStepAnswer StepThroughRing(TCustomPlayer* player, TPlaybackState* is, bool forward) {
  if (!is->PictureRing || RingPictureNeedsDecoderThread(player)) return TStepAnswer::Declined;
  TQueuedFrame* vp = SlotOnScreen(is);
  if (!vp) return TStepAnswer::Declined;
  TFramePtr picture(ff::av_frame_alloc());
  TRingStep step;
  if (!picture || !is->PictureRing->TakeStep(forward, vp->Serial, vp->Pts, vp->Width, vp->Height,
                                             picture.get(), &step))
    return TStepAnswer::Declined;
  return ShowInSlot(player, is, vp, picture.get(), step) ? TStepAnswer::Shown
                                                          : TStepAnswer::Declined;
}

// A step forward from the picture queue: its next picture, shown by the refresh as in playback.
TStepAnswer StepThroughQueue(TCustomPlayer* player, TPlaybackState* is) {
  TFrameQueue* f = &is->PictureQueue;
  const int32_t serial = LoadShared(is->VideoPackets.Serial);
  if (FrameQueueRemaining(f) <= 0) {
    const bool drained = LoadShared(is->VideoDecoder.Finished) == serial;
    return drained ? TStepAnswer::Declined : TStepAnswer::Pending;
  }
  const TQueuedFrame* next = FrameQueuePeek(f);
  const double shown = LoadShared(is->ShownPicturePts);
  if (next->Serial != serial || PictureNumberAt(is, next->Pts) != PictureNumberAt(is, shown) + 1)
    return TStepAnswer::Declined;
  const double pts = next->Pts;
  double remaining = 0.0;
  VideoRefresh(player, is, &remaining);
  // A redraw that was due shows the same picture first; the next pass steps.
  return LoadShared(is->ShownPicturePts) == pts ? TStepAnswer::Shown : TStepAnswer::Pending;
}

// The video decoder has drained the seek's packets and nothing is queued: every picture lay
// before the target (a file cut short of the length its header gives), so none will be drawn.
bool SeekDecodedNoPicture(const TPlaybackState* is) {
  return LoadShared(is->VideoDecoder.Finished) == LoadShared(is->VideoPackets.Serial) &&
         FrameQueueRemaining(&is->PictureQueue) <= 0 && !LoadShared(is->PictureHeld);
}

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

TStepAnswer ServeStep(TCustomPlayer* player, TPlaybackState* is, bool forward) {
  if (!MayStepFromMemory(is) || !LoadShared(is->VideoStream)) return TStepAnswer::Declined;
  if (!forward) return StepThroughRing(player, is, false);
  const bool older =
      is->PictureRing && is->PictureRing->ShowsOlderPicture(LoadShared(is->VideoPackets.Serial));
  return older ? StepThroughRing(player, is, true) : StepThroughQueue(player, is);
}

}  // namespace

int64_t FrameStepTarget(int64_t position, double duration, int64_t end, bool forward) {
  if (position < 0 || !(duration > 0)) return -1;
  const int64_t length = std::llround(duration * kMicroseconds);
  const int64_t target = position + (forward ? length + length / 2 : -length / 2);
  if (target < 0 || (end > 0 && target >= end)) return -1;
  return target;
}

int64_t PictureNumberAt(const TPlaybackState* is, double pts) {
  if (!(is->FrameDuration > 0)) return -1;
  const int64_t position = PositionMicroseconds(is, pts);
  if (position < 0) return -1;  // also AV_NOPTS_VALUE
  return std::llround(position / (is->FrameDuration * kMicroseconds));
}

TStepAnswer TStepHandOff::Step(TCustomPlayer* player, TPlaybackState* is, bool forward) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FState = is;
    FForward = forward;
    FAnswer = TStepAnswer::Pending;
    FAsked++;
  }
  FChanged.notify_all();
  // Woken by the answer itself (a step from memory takes about one display); between slices the
  // main thread's queue is serviced, as every wait there does.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
  std::unique_lock<std::mutex> lock(FLock);
  const auto answered = [&] { return FAnswer != TStepAnswer::Pending; };
  while (!answered() && player->FState.load() == is && std::chrono::steady_clock::now() < deadline) {
    if (rtl::IsMainThread()) {
      lock.unlock();
      rtl::RunPumpHook();
      rtl::CheckSynchronize(0);
      lock.lock();
    }
    FChanged.wait_for(lock, std::chrono::milliseconds(kAnswerWaitSliceMs), answered);
  }
  const TStepAnswer answer = FAnswer == TStepAnswer::Shown ? TStepAnswer::Shown : TStepAnswer::Declined;
  FState = nullptr;
  FAnswer = TStepAnswer::Declined;
  return answer;
}

bool TStepHandOff::Pending(const TPlaybackState* is, bool* forward) {
  std::lock_guard<std::mutex> lock(FLock);
  FSeen = FAsked;
  if (FState != is || FAnswer != TStepAnswer::Pending) return false;
  *forward = FForward;
  return true;
}

void TStepHandOff::Answer(TStepAnswer answer) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (!FState || FAnswer != TStepAnswer::Pending) return;
    FAnswer = answer;
  }
  FChanged.notify_all();
}

void TStepHandOff::Sleep(double seconds) {
  std::unique_lock<std::mutex> lock(FLock);
  FChanged.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return FAsked != FSeen; });
}

bool ServeFrameStep(TCustomPlayer* player, TPlaybackState* is) {
  bool forward = false;
  if (!player->FStepHandOff->Pending(is, &forward)) return false;
  const TStepAnswer answer = ServeStep(player, is, forward);
  if (answer == TStepAnswer::Pending) return true;
  player->FStepHandOff->Answer(answer);
  return false;
}

void ResumeFromShownPicture(TCustomPlayer* player, TPlaybackState* is) {
  bool older = false;
  {
    TMutexLock lock(*player->FPlayLock);
    if (player->FState.load() != is || !is->PictureRing) return;
    older = is->PictureRing->ShowsOlderPicture(LoadShared(is->VideoPackets.Serial));
  }
  const int64_t position = player->ExactPosition();
  if (!older || position < 0) return;
  player->SeekExact(position + std::llround(is->FrameDuration / 2 * kMicroseconds));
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

void TCustomPlayer::SeekExact(int64_t position) {
  TPlaybackState* is = FState;
  if (!is) return;
  const bool paused = LoadShared(is->Paused) != 0;
  Seek(position, sfExact, true);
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
  const int64_t target = FrameStepTarget(ExactPosition(), is->FrameDuration, is->Duration, forward);
  if (target < 0) return false;
  const bool fromMemory = FStepHandOff->Step(this, is, forward) == TStepAnswer::Shown;
  if (FState.load() != is) return false;
  if (!fromMemory) {
    SeekExact(target);
    if (FState.load() != is) return false;
  }
  FStatistics.NoteStep(fromMemory);
  ReportPlayState(this, psStep);
  return true;
}
