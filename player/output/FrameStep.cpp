// The picture on screen and frame steps; see FrameStep.h.
#include "player/output/FrameStep.h"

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
#include "player/output/PictureRing.h"
#include "player/clock/PlaybackClock.h"
#include "player/base/PlaybackData.h"
#include "player/output/PlaybackStatistics.h"
#include "player/output/QueuePicture.h"
#include "player/base/PlaybackContext.h"
#include "player/base/SharedAccess.h"
#include "player/output/VideoRefresh.h"
#include "rtl/Thread.h"

namespace {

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
bool RingPictureNeedsDecoderThread(const TPlaybackContext& context) {
  return context.Events->VideoHookActive() || context.Events->FrameHookActive() ||
         context.Settings.NoVideoFilters;
}

// The picture queue's slot on screen (kept as the last shown), or nil.
TQueuedFrame* SlotOnScreen(TPlaybackState* is) {
  TFrameQueue* f = &is->PictureQueue;
  if (!f->ReadIndexShown || LoadShared(f->DisplayedIndex) != f->ReadIndex) return nullptr;
  TQueuedFrame* vp = FrameQueuePeekLast(f);
  if (!vp->Overlay || !LoadShared(vp->Allocated) || vp->Pts != LoadShared(is->ShownPicturePts))
    return nullptr;
  return vp;
}

// Copies the ring's picture into the slot on screen and shows it there: the slot then stands
// for the picture (its time for the snapshot and a redraw), as a shown picture of the queue does.
bool ShowInSlot(TPlaybackState* is, TQueuedFrame* vp, AVFrame* picture, const TRingStep& step) {
  const TPlaybackContext& context = *is->Context;
  context.SDL.SDL_LockYUVOverlay(vp->Overlay);
  const bool filled = FillOverlay(is, picture, vp, step.Pts);
  context.SDL.SDL_UnlockYUVOverlay(vp->Overlay);
  if (!filled) return false;
  TFrameQueue* f = &is->PictureQueue;
  {
    TSDLMutexLock lock(context.SDL, f->Mutex);
    vp->Pts = step.Pts;
    vp->Duration = step.Duration;
    UpdateVideoClock(is, step.Pts, vp->Serial);
  }
  StoreShared(is->ShownPicturePts, step.Pts);
  if (!context.Settings.DisableDisplay && is->ShowMode == smVideo) {
    // Shown again as the queue's last picture: the display step draws the slot at the read side.
    FrameQueuePrev(f);
    VideoDisplay(is);
    FrameQueueNext(f);
    NotePictureShown(is, step.Pts, vp->Serial);
  }
  // A step back is a position the user chose: reported though it lies before the last one, and
  // though the end was reported (the picture shown is no longer the end's).
  StoreShared(is->EndReported, 0);
  context.Events->ReportChosenPosition();
  return true;
}

TStepAnswer StepThroughRing(TPlaybackState* is, bool forward) {
  if (!is->PictureRing || RingPictureNeedsDecoderThread(*is->Context)) return saDeclined;
  TQueuedFrame* vp = SlotOnScreen(is);
  if (!vp) return saDeclined;
  TFramePtr picture(ff::av_frame_alloc());
  TRingStep step;
  if (!picture || !is->PictureRing->TakeStep(forward, vp->Serial, vp->Pts, vp->Width, vp->Height,
                                             picture.get(), &step))
    return saDeclined;
  return ShowInSlot(is, vp, picture.get(), step) ? saShown : saDeclined;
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

}  // namespace

// The video decoder has drained the seek's packets, holds no picture back and nothing is
// queued: no picture decoded at the seek's serial, so none will be drawn.
bool SeekDecodedNoPicture(const TPlaybackState* is) {
  return !LoadShared(is->SeekPictureHeld) &&
         LoadShared(is->VideoDecoder.Finished) == LoadShared(is->VideoPackets.Serial) &&
         FrameQueueRemaining(&is->PictureQueue) <= 0 && !LoadShared(is->PictureHeld);
}

TStepAnswer ServeStep(TPlaybackState* is, bool forward) {
  if (!MayStepFromMemory(is) || !LoadShared(is->VideoStream)) return saDeclined;
  if (!forward) return StepThroughRing(is, false);
  const bool older =
      is->PictureRing && is->PictureRing->ShowsOlderPicture(LoadShared(is->VideoPackets.Serial));
  return older ? StepThroughRing(is, true) : StepThroughQueue(is);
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

int64_t FrameStepTarget(const TStepFrom& from, double duration, int64_t end, bool forward) {
  if (from.Position < 0) return -1;
  if (!forward) return from.Number > 0 && from.Position > 0 ? from.Position - 1 : -1;
  if (from.Next != kNextUnknown) return from.Next;
  if (!(duration > 0)) return -1;
  const int64_t target = from.Position + std::llround(duration * 1.5 * kMicroseconds);
  return end > 0 && target >= end ? -1 : target;
}

TStepAnswer TStepHandOff::Step(const std::atomic<TPlaybackState*>& active, TPlaybackState* is,
                               bool forward) {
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
  while (FAnswer == saPending && active.load() == is &&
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

bool ServeFrameStep(TPlaybackState* is) {
  TStepHandOff& handOff = *is->Context->StepHandOff;
  bool forward = false;
  if (!handOff.Pending(is, &forward)) return false;
  const TStepAnswer answer = ServeStep(is, forward);
  if (answer == saPending) return true;
  handOff.Answer(answer);
  return false;
}
