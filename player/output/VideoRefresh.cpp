// Display and refresh; see VideoRefresh.h.
//
// The picture queue's ReadIndex side belongs to this thread; the video clock is written here
// under the picture queue's mutex. FrameTimer is also moved by the resume on the caller's thread,
// so it is read and written as a whole value.
#include "player/output/VideoRefresh.h"

#include <algorithm>
#include <cmath>

#include "ffruntime/SDLMutexLock.h"
#include "player/output/AudioVisualisation.h"
#include "player/queues/FrameQueue.h"
#include "player/output/PictureRing.h"
#include "player/clock/PlaybackClock.h"
#include "player/output/PlaybackStatistics.h"
#include "player/output/QueuePicture.h"
#include "player/base/PlaybackContext.h"
#include "player/base/SharedAccess.h"
#include "player/decode/SubtitleBlend.h"
#include "player/output/VideoOutput.h"
#include "player/output/VideoSurface.h"
#include "rtl/SyncObjs.h"

namespace {

constexpr double kMillisecondsPerSecond = 1000.0;

bool SameRect(const SDL_Rect& a, const SDL_Rect& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// Blends the waiting subtitle into the picture once the picture has reached its start.
void BlendDueSubtitle(TPlaybackState* is, TQueuedFrame* vp) {
  if (!LoadShared(is->SubtitleStream) || FrameQueueRemaining(&is->SubpictureQueue) <= 0) return;
  TQueuedFrame* sp = FrameQueuePeek(&is->SubpictureQueue);
  if (!(vp->Pts >= sp->Pts + sp->Subtitle.start_display_time / kMillisecondsPerSecond)) return;
  is->Context->SDL.SDL_LockYUVOverlay(vp->Overlay);
  const TAVPicture picture = OverlayPicture(vp->Overlay);
  const TRangeTables* range = LoadShared(vp->FullRange) ? &LimitedToFullRange() : nullptr;
  for (unsigned i = 0; i < sp->Subtitle.num_rects; i++)
    BlendSubtitleRect(picture, vp->Overlay->w, vp->Overlay->h, *sp->Subtitle.rects[i], range);
  is->Context->SDL.SDL_UnlockYUVOverlay(vp->Overlay);
}

double ForcedAspectRatio(const TPlaybackState* is) {
  const float aspect = is->Context->Live->AspectRatio();
  if (aspect < 0 && is->Width && is->Height) return static_cast<double>(is->Width) / is->Height;
  if (aspect > 0) return aspect;
  return 0.0;
}

void DrawPicture(TPlaybackState* is) {
  TFrameQueue* f = &is->PictureQueue;
  const int index = (f->ReadIndex + f->ReadIndexShown) % f->MaxSize;
  StoreShared(f->DisplayedIndex, index);
  TQueuedFrame* vp = &f->Frames[index];
  if (!vp->Overlay || !LoadShared(vp->HoldsPicture)) return;
  BlendDueSubtitle(is, vp);
  SDL_Rect rect = ComputeDisplayRect(is->XLeft, is->YTop, is->Width, is->Height, vp->Width,
                                     vp->Height, vp->Sar, ForcedAspectRatio(is));
  {
    rtl::TCriticalSectionLock lock(is->Context->Video->ScreenLock);
    is->Context->SDL.SDL_DisplayYUVOverlay(vp->Overlay, &rect);
  }
  if (!SameRect(rect, is->LastDisplayRect) || is->ForceRefresh) {
    SDL_Surface* screen = is->Context->Video->Screen;
    FillBorder(*is->Context, screen, is->XLeft, is->YTop, is->Width, is->Height, rect,
               BorderColour(*is->Context, screen), true);
    is->LastDisplayRect = rect;
  }
}

// Releases the subtitles that are over: of an old generation, past their end, or replaced by a
// next one that has started.
void ReleaseOutdatedSubtitles(TPlaybackState* is) {
  if (!LoadShared(is->SubtitleStream)) return;
  TFrameQueue* q = &is->SubpictureQueue;
  const double videoPts = LoadShared(is->VidClock.Pts);
  while (FrameQueueRemaining(q) > 0) {
    const TQueuedFrame* sp = FrameQueuePeek(q);
    const TQueuedFrame* next = FrameQueueRemaining(q) > 1 ? FrameQueuePeekNext(q) : nullptr;
    const bool outdated =
        sp->Serial != LoadShared(is->SubtitlePackets.Serial) ||
        videoPts > sp->Pts + sp->Subtitle.end_display_time / kMillisecondsPerSecond ||
        (next && videoPts > next->Pts + next->Subtitle.start_display_time / kMillisecondsPerSecond);
    if (!outdated) break;
    FrameQueueNext(q);
  }
}

void UpdateVideoClockLocked(TPlaybackState* is, const TQueuedFrame* vp) {
  TSDLMutexLock lock(is->Context->SDL, is->PictureQueue.Mutex);
  UpdateVideoClock(is, vp->Pts, vp->Serial);
}

// Releases the picture at the head of the queue. A picture dropped unseen releases the one on
// screen, whose slot the decoder may then refill: the snapshot's slot moves on to the picture
// the queue keeps now, so that it never reads a slot being written.
void ReleasePicture(TFrameQueue* f) {
  const int displayed = LoadShared(f->DisplayedIndex);
  const int released = f->ReadIndex;
  const bool releasesSlot = f->ReadIndexShown != 0;
  FrameQueueNext(f);
  if (releasesSlot && displayed == released) StoreShared(f->DisplayedIndex, f->ReadIndex);
}

bool MayDropLate(TPlaybackState* is, bool redisplay) {
  return redisplay || is->Context->Settings.FrameDrop > 0 ||
         (is->Context->Settings.FrameDrop != 0 && MasterSyncType(is) != scVideo);
}

// Shows the picture that is due, dropping old and late ones on the way. False when it returned
// early because the next picture is not due yet (the refresh then ends without its last step).
bool RefreshPicture(TPlaybackState* is, double* remaining, bool seekPending) {
  TFrameQueue* f = &is->PictureQueue;
  int redisplay = is->ForceRefresh ? FrameQueuePrev(f) : 0;
  // When the picture after the one shown is due (wall seconds); NaN in pause.
  double nextDue = NAN;
  for (;;) {
    if (LoadShared(is->SeekFramePending)) seekPending = true;
    if (FrameQueueRemaining(f) == 0) {
      if (is->ForceRefresh) VideoDisplay(is);
      return true;
    }
    TQueuedFrame* last = FrameQueuePeekLast(f);
    TQueuedFrame* vp = FrameQueuePeek(f);
    // While a seek made in pause waits for its picture, what is queued is of the old position.
    if (LoadShared(is->PausedSeekState) == pkPaused) vp->Serial = -1;
    if (vp->Serial != LoadShared(is->VideoPackets.Serial)) {
      ReleasePicture(f);
      redisplay = 0;
      continue;
    }
    if (last->Serial != vp->Serial && !redisplay) StoreShared(is->FrameTimer, ClockNow());
    if (LoadShared(is->Paused)) {
      UpdateVideoClockLocked(is, vp);
    } else {
      const double lastDuration = FrameDuration(is, last, vp);
      const double time = ClockNow();
      double frameTimer = LoadShared(is->FrameTimer);
      const double delay = redisplay ? 0.0
                                     : FollowMasterClock(is, vp->Pts, frameTimer,
                                                         TargetDelay(is, lastDuration), time);
      if (frameTimer + delay > time && !redisplay) {
        *remaining = std::min(frameTimer + delay - time, *remaining);
        return false;
      }
      frameTimer += delay;
      if (delay > 0 && time - frameTimer > kSyncThresholdMax) frameTimer = time;
      StoreShared(is->FrameTimer, frameTimer);
      nextDue = frameTimer + vp->Duration / PresentationSpeed(is);
      if (!redisplay && !std::isnan(vp->Pts)) UpdateVideoClockLocked(is, vp);
      if (FrameQueueRemaining(f) > 1) {
        const TQueuedFrame* next = FrameQueuePeekNext(f);
        const double duration = FrameDuration(is, vp, next) / PresentationSpeed(is);
        const bool late =
            MayDropLate(is, redisplay) && time > frameTimer + duration && !is->IsCaptureDevice;
        // While the first picture after a seek is awaited, skip to the newest one queued.
        if (late || seekPending) {
          if (late) NotePictureDropped(is, dkLate);
          KeepPassedPicture(is, vp, false);
          ReleasePicture(f);
          redisplay = 0;
          continue;
        }
      }
      ReleaseOutdatedSubtitles(is);
    }
    // The picture on screen now (also without a display), for ExactPosition.
    StoreShared(is->ShownPicturePts, vp->Pts);
    StoreShared(is->PictureShown, 1);
    KeepPassedPicture(is, vp, true);
    // A paused seek ends once a picture of its generation is shown. One asked for while this
    // picture was taken (pkPaused again, or a newer generation) still waits for its own.
    if (vp->Serial == LoadShared(is->VideoPackets.Serial))
      ReplaceShared(is->PausedSeekState, pkPictureDecoded, pkIdle);
    StoreShared(is->PausedOpenFrames, 0);
    if (!is->Context->Settings.DisableDisplay && is->ShowMode == smVideo) {
      VideoDisplay(is);
      if (!redisplay) NotePictureShown(is, vp->Pts, vp->Serial);
    }
    ReleasePicture(f);
    // The loop comes back when the next picture is due, not a whole event poll later: at 4x a
    // poll is as long as a picture, and each picture would be shown a poll late, then dropped.
    if (!std::isnan(nextDue))
      *remaining = std::min(*remaining, std::max(0.0, nextDue - ClockNow()));
    return true;
  }
}

}  // namespace

void VideoDisplay(TPlaybackState* is) {
  if (!is->Context->Video->Screen) OpenVideoSurface(is, false, nullptr);
  if (!is->Context->Video->Screen) return;
  if (LoadShared(is->AudioStream) && is->ShowMode != smVideo)
    DrawAudioVisualisation(is);
  else if (LoadShared(is->VideoStream))
    DrawPicture(is);
}

void VideoRefresh(TPlaybackState* is, double* remaining) {
  const bool seekPending = LoadShared(is->SeekFramePending) != 0;
  if (!LoadShared(is->Paused) && MasterSyncType(is) == scExternal && is->Realtime)
    AdjustExternalClockSpeed(is);
  const TPlaybackSettings& settings = is->Context->Settings;
  if (!settings.DisableDisplay && is->ShowMode != smVideo && LoadShared(is->AudioStream)) {
    const double time = ClockNow();
    if (is->ForceRefresh || is->LastVisTime + settings.RdftSpeed < time) {
      VideoDisplay(is);
      is->LastVisTime = time;
    }
    *remaining = std::min(*remaining, is->LastVisTime + settings.RdftSpeed - time);
  }
  if (LoadShared(is->VideoStream) && !RefreshPicture(is, remaining, seekPending)) return;
  is->Context->Events->ReportPosition();
  is->ForceRefresh = 0;
}

double PresentationSpeed(TPlaybackState* is) {
  // The audio clock runs at the tempo the sound is played at; the external clock at the playback
  // speed, which a video master keeps by the length of each picture's wait.
  const double speed = MasterSyncType(is) == scAudio ? LoadShared(is->AudClock.Speed)
                                                     : LoadShared(is->ExtClock.Speed);
  return speed > 0 ? speed : 1.0;
}

double TargetDelay(TPlaybackState* is, double delay) {
  // A picture lasts its duration in media time, which the master clock runs through at its
  // speed: the wait is that, in wall time, before any correction.
  const double speed = PresentationSpeed(is);
  delay /= speed;
  if (MasterSyncType(is) == scVideo) return delay;
  const double mediaDiff = ClockGet(&is->VidClock) - MasterClock(is);
  if (std::isnan(mediaDiff) || std::fabs(mediaDiff) >= is->MaxFrameDuration) return delay;
  // The clocks differ in media seconds, which the master runs through at its speed: the wait
  // is corrected by their wall-time length, and the thresholds are wall times too.
  const double diff = mediaDiff / speed;
  const double threshold = std::max(kSyncThresholdMin, std::min(kSyncThresholdMax, delay));
  if (diff <= -threshold) return std::max(0.0, delay + diff);
  if (diff >= threshold && delay > kFrameDuplicationThreshold) return delay + diff;
  if (diff >= threshold) return 2 * delay;
  return delay;
}

double FollowMasterClock(TPlaybackState* is, double pts, double frameTimer, double delay,
                         double now) {
  if (MasterSyncType(is) == scVideo) return delay;
  const double speed = PresentationSpeed(is);
  const double due = frameTimer + delay;
  // Media seconds by which the picture would come before the master clock reaches it.
  const double early = pts - (MasterClock(is) + (due - now) * speed);
  const double threshold = std::max(kSyncThresholdMin, std::min(kSyncThresholdMax, delay));
  if (std::isnan(early) || std::fabs(early) >= threshold) return delay;
  return std::max(0.0, delay + kSyncFollowShare * early / speed);
}

double FrameDuration(const TPlaybackState* is, const TQueuedFrame* frame,
                     const TQueuedFrame* next) {
  if (frame->Serial != next->Serial) return 0.0;
  const double duration = next->Pts - frame->Pts;
  if (std::isnan(duration) || duration <= 0 || duration > is->MaxFrameDuration)
    return frame->Duration;
  return duration;
}

void UpdateVideoClock(TPlaybackState* is, double pts, int serial) {
  // Until the next picture the video clock runs on at the speed the pictures are shown at.
  StoreShared(is->VidClock.Speed, PresentationSpeed(is));
  ClockSet(&is->VidClock, pts, serial);
  ClockSyncToSlave(&is->ExtClock, &is->VidClock);
}

void AdjustExternalClockSpeed(TPlaybackState* is) {
  const bool video = LoadShared(is->VideoStream) != nullptr;
  const bool audio = LoadShared(is->AudioStream) != nullptr;
  const int videoPackets = LoadShared(is->VideoPackets.Count);
  const int audioPackets = LoadShared(is->AudioPackets.Count);
  const double speed = LoadShared(is->ExtClock.Speed);
  double newSpeed;
  if ((video && videoPackets <= kExternalClockMinFrames) ||
      (audio && audioPackets <= kExternalClockMinFrames)) {
    newSpeed = std::max(kExternalClockSpeedMin, speed - kExternalClockSpeedStep);
  } else if ((!video || videoPackets > kExternalClockMaxFrames) &&
             (!audio || audioPackets > kExternalClockMaxFrames)) {
    newSpeed = std::min(kExternalClockSpeedMax, speed + kExternalClockSpeedStep);
  } else if (speed != 1.0) {
    newSpeed = speed + kExternalClockSpeedStep * (1.0 - speed) / std::fabs(1.0 - speed);
  } else {
    return;
  }
  ClockSetSpeed(&is->ExtClock, newSpeed);
}
