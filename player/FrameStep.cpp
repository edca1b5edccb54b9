// The picture on screen and frame steps; see FrameStep.h.
#include "player/FrameStep.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <chrono>
#include <cmath>

#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/FFDeleters.h"
#include "ffruntime/SDLMutexLock.h"
#include "ffruntime/SyncPrimitives.h"
#include "player/queues/FrameQueue.h"
#include "player/decode/PictureIndex.h"
#include "player/PictureRing.h"
#include "player/clock/PlaybackClock.h"
#include "player/base/PlaybackData.h"
#include "player/PlaybackStatistics.h"
#include "player/PlayerThreads.h"
#include "player/QueuePicture.h"
#include "player/ROZorada.h"
#include "player/base/SharedAccess.h"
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
  {
    TSDLMutexLock lock(player->FSDL, f->Mutex);
    vp->Pts = step.Pts;
    vp->Duration = step.Duration;
    UpdateVideoClock(is, step.Pts, vp->Serial);
  }
  StoreShared(is->ShownPicturePts, step.Pts);
  if (!player->DisableDisplay() && is->ShowMode == smVideo) {
    // Shown again as the queue's last picture: the display step draws the slot at the read side.
    FrameQueuePrev(f);
    VideoDisplay(is);
    FrameQueueNext(f);
    NotePictureShown(is, step.Pts, vp->Serial);
  }
  // A step back is a position the user chose: reported though it lies before the last one, and
  // though the end was reported (the picture shown is no longer the end's).
  StoreShared(is->EndReported, 0);
  player->FLastPositionGeneration = -1;
  player->ReportPosition();
  return true;
}

TStepAnswer StepThroughRing(TCustomPlayer* player, TPlaybackState* is, bool forward) {
  if (!is->PictureRing || RingPictureNeedsDecoderThread(player)) return saDeclined;
  TQueuedFrame* vp = SlotOnScreen(is);
  if (!vp) return saDeclined;
  TFramePtr picture(ff::av_frame_alloc());
  TRingStep step;
  if (!picture || !is->PictureRing->TakeStep(forward, vp->Serial, vp->Pts, vp->Width, vp->Height,
                                             picture.get(), &step))
    return saDeclined;
  return ShowInSlot(player, is, vp, picture.get(), step) ? saShown
                                                          : saDeclined;
}

// A step forward from the picture queue: its next picture, shown by the refresh as in playback.
TStepAnswer StepThroughQueue(TPlaybackState* is) {
  TFrameQueue* f = &is->PictureQueue;
  const int32_t serial = LoadShared(is->VideoPackets.Serial);
  if (FrameQueueRemaining(f) <= 0) {
    const bool drained = LoadShared(is->VideoDecoder.Finished) == serial;
    return drained ? saDeclined : saPending;
  }
  const TQueuedFrame* next = FrameQueuePeek(f);
  const double shown = LoadShared(is->ShownPicturePts);
  if (next->Serial != serial || PictureNumberAt(is, next->Pts) != PictureNumberAt(is, shown) + 1)
    return saDeclined;
  const double pts = next->Pts;
  double remaining = 0.0;
  VideoRefresh(is, &remaining);
  // A redraw that was due shows the same picture first; the next pass steps.
  return LoadShared(is->ShownPicturePts) == pts ? saShown : saPending;
}

// The video decoder has drained the seek's packets, holds no picture back and nothing is
// queued: no picture decoded at the seek's serial, so none will be drawn.
bool SeekDecodedNoPicture(const TPlaybackState* is) {
  return !LoadShared(is->SeekPictureHeld) &&
         LoadShared(is->VideoDecoder.Finished) == LoadShared(is->VideoPackets.Serial) &&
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
  if (!MayStepFromMemory(is) || !LoadShared(is->VideoStream)) return saDeclined;
  if (!forward) return StepThroughRing(player, is, false);
  const bool older =
      is->PictureRing && is->PictureRing->ShowsOlderPicture(LoadShared(is->VideoPackets.Serial));
  return older ? StepThroughRing(player, is, true) : StepThroughQueue(is);
}

// The picture on screen, as a step starts from it.
TStepFrom StepFrom(const TPlaybackState* is) {
  TStepFrom from;
  if (!LoadShared(is->PictureShown) || !is->PictureIndex) return from;
  const double pts = LoadShared(is->ShownPicturePts);
  const int64_t position = PositionMicroseconds(is, pts);
  if (position == AV_NOPTS_VALUE) return from;
  from.Position = position;
  from.Number = is->PictureIndex->Number(pts);
  if (is->PictureIndex->Exact()) {
    const double next = is->PictureIndex->NextTime(pts);
    from.Next = std::isnan(next) ? -1 : PositionMicroseconds(is, next);
  }
  return from;
}

}  // namespace

int64_t FrameStepTarget(const TStepFrom& from, double duration, int64_t end, bool forward) {
  if (from.Position < 0) return -1;
  if (!forward) return from.Number > 0 && from.Position > 0 ? from.Position - 1 : -1;
  if (from.Next != kNextUnknown) return from.Next;
  if (!(duration > 0)) return -1;
  const int64_t target = from.Position + std::llround(duration * 1.5 * kMicroseconds);
  return end > 0 && target >= end ? -1 : target;
}

int64_t PictureNumberAt(const TPlaybackState* is, double pts) {
  return is->PictureIndex ? is->PictureIndex->Number(pts) : -1;
}

TStepAnswer TStepHandOff::Step(TCustomPlayer* player, TPlaybackState* is, bool forward) {
  {
    rtl::TLockGuard lock(FLock);
    FState = is;
    FForward = forward;
    FAnswer = saPending;
    FAsked++;
  }
  FChanged.notify_all();
  // Woken by the answer itself (a step from memory takes about one display); between slices the
  // main thread's queue is serviced, as every wait there does.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
  rtl::TLockGuard lock(FLock);
  const bool main = rtl::IsMainThread();
  while (FAnswer == saPending && player->FState.load() == is &&
         std::chrono::steady_clock::now() < deadline) {
    if (main) {
      lock.Unlock();
      rtl::RunPumpHook();
      rtl::CheckSynchronize(0);
      lock.Lock();
      if (FAnswer != saPending) break;
    }
    lock.WaitFor(FChanged, std::chrono::milliseconds(kAnswerWaitSliceMs));
  }
  const TStepAnswer answer = FAnswer == saShown ? saShown : saDeclined;
  FState = nullptr;
  FAnswer = saDeclined;
  return answer;
}

bool TStepHandOff::Pending(const TPlaybackState* is, bool* forward) {
  rtl::TLockGuard lock(FLock);
  FSeen = FAsked;
  if (FState != is || FAnswer != saPending) return false;
  *forward = FForward;
  return true;
}

void TStepHandOff::Answer(TStepAnswer answer) {
  {
    rtl::TLockGuard lock(FLock);
    if (!FState || FAnswer != saPending) return;
    FAnswer = answer;
  }
  FChanged.notify_all();
}

void TStepHandOff::Sleep(double seconds) {
  rtl::TLockGuard lock(FLock);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (FAsked == FSeen && FWakes == FWakesSeen && lock.WaitUntil(FChanged, deadline)) continue;
  FWakesSeen = FWakes;
}

void TStepHandOff::Wake() {
  {
    rtl::TLockGuard lock(FLock);
    FWakes++;
  }
  FChanged.notify_all();
}

bool ServeFrameStep(TCustomPlayer* player, TPlaybackState* is) {
  bool forward = false;
  if (!player->FStepHandOff->Pending(is, &forward)) return false;
  const TStepAnswer answer = ServeStep(player, is, forward);
  if (answer == saPending) return true;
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
  const bool fromMemory = FStepHandOff->Step(this, is, forward) == saShown;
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
