// Pause toggle and seek request; see PlaybackControl.h.
#include "player/PlaybackControl.h"

#include <limits>

#include "ffruntime/SDLMutexLock.h"
#include "player/clock/PlaybackClock.h"
#include "player/PlayerThreads.h"
#include "player/ROZorada.h"
#include "player/base/SharedAccess.h"
#include "rtl/SyncObjs.h"

namespace {

constexpr uint32_t kHandOffWaitMs = 250;
constexpr int kWaitSliceMs = 10;             // how soon a done hand-off is noticed
constexpr int kSeekPictureWaitMs = 5000;     // a seek's first picture comes long before this
constexpr int kReadPauseNotSupported = -38;  // AVERROR(ENOSYS)

// Waits a bounded time for a hand-off; a hand-off that never came counts as done.
void WaitOrSet(rtl::TEvent& event) {
  if (event.WaitFor(kHandOffWaitMs) == rtl::wrTimeout) event.SetEvent();
}

bool StillActive(TCustomPlayer* player, TPlaybackState* is) { return player->FState.load() == is; }

void Resume(TCustomPlayer* player, TPlaybackState* is) {
  {
    TSDLMutexLock lock(player->FSDL, is->PictureQueue.Mutex);
    TPlaybackClock* vid = &is->VidClock;
    // The time spent paused, now - LastUpdated (now + PtsDrift - Pts when the clock holds a
    // value): a clock never set holds NaN, which would make the timer NaN and every picture due
    // at once.
    StoreShared(is->FrameTimer,
                LoadShared(is->FrameTimer) + ClockNow() - LoadShared(vid->LastUpdated));
    if (player->ResumeClockFromDrift() && LoadShared(is->ReadPauseResult) != kReadPauseNotSupported)
      StoreShared(vid->Paused, 0);
    ClockSet(vid, ClockGet(vid), LoadShared(vid->Serial));
  }
  StoreShared(is->Paused, 0);
}

}  // namespace

void TogglePause(TCustomPlayer* player, TPlaybackState* is) {
  WaitOrSet(*player->FSeekDoneEvent);
  if (!StillActive(player, is)) return;
  if (LoadShared(is->Paused)) {
    Resume(player, is);
  } else {
    if (LoadShared(is->VideoStream)) WaitOrSet(*player->FFrameDecodedEvent);
    if (!StillActive(player, is)) return;
    StoreShared(is->Paused, 1);
  }
  const int32_t paused = LoadShared(is->Paused);
  ClockSet(&is->ExtClock, ClockGet(&is->ExtClock), LoadShared(is->ExtClock.Serial));
  StoreShared(is->AudClock.Paused, paused);
  StoreShared(is->VidClock.Paused, paused);
  StoreShared(is->ExtClock.Paused, paused);
}

void RequestSeek(TCustomPlayer* player, TPlaybackState* is, TSeekFlags flags, int64_t target,
                 int64_t relative, bool wait) {
  // Under the mutex with which the read thread takes a seek and ends it: a seek still pending
  // takes this one's target instead (the read thread then seeks again if it had taken the older
  // one already), a seek ended is wholly done.
  {
    TSDLMutexLock lock(player->FSDL, is->ContinueReadMutex);
    player->FSeeking = true;
    StoreShared(is->PausedSeekState, LoadShared(is->Paused) ? pkPaused : pkIdle);
    is->SeekTarget = target;
    is->SeekRelative = relative;
    is->SeekFlags = flags;
    is->SeekRequests++;
    player->FSeekDoneEvent->ResetEvent();
    StoreShared(is->SeekRequest, 1);
    player->FSDL.SDL_CondSignal(is->ContinueReadCond);
  }
  if (!wait) return;
  WaitForPlaybackEvent(player, is, *player->FSeekDoneEvent);
  // The seek is done; its first picture is waited for a bounded time: one that never comes
  // (nothing decodable at the new position while the paused sound holds the input back) must
  // not hold the caller for ever.
  if (StillActive(player, is) && LoadShared(is->VideoStream))
    WaitForPlaybackEvent(player, is, *player->FFrameDecodedEvent, kSeekPictureWaitMs);
}

void WaitForPlaybackEvent(TCustomPlayer* player, TPlaybackState* is, rtl::TEvent& event,
                          int timeoutMs) {
  WaitServicingMainThread(
      [&] { return event.WaitFor(0) == rtl::wrSignaled || !StillActive(player, is); }, timeoutMs,
      kWaitSliceMs);
}
