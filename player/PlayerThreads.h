// The player's own threads and its notification path. The play thread (TPlayThread) runs the SDL
// event loop of one playback: it waits for events while calling the refresh step, answers the
// user events that other threads post (quit, redraw, allocate a picture), follows window resizes
// and finally closes the playback. The event thread (TEventThread) delivers the position and
// play-state notifications of the ten-slot ring to the owner's handlers, on the main thread when
// TriggerEventInMainThread is set.
//
// Posting (notifications, user events, play-state reports) is allowed from any thread and never
// blocks for long: the ring's lock (FEventLock) is a leaf. Lock order elsewhere: FPlayLock, then a
// picture queue's mutex, then the video output's ScreenLock.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "player/HandlerBoundary.h"
#include "player/Lifecycle.h"
#include "player/ROZorada.h"
#include "player/base/Sleep.h"
#include "player/base/UserEvents.h"
#include "rtl/Thread.h"

// The play loop runs within milliseconds of the start of playback: the start and the stop wait
// this long for it at most.
inline constexpr int kStartWaitMs = 10000;

// Records the play state and queues it for OnState (without a handler only psStop is queued,
// as the end of notifications). Any thread.
void ReportPlayState(TCustomPlayer* player, TPlayState state);

// The notification ring, under FEventLock. A notification of the same kind as the newest one
// replaces it; a full ring drops its oldest. Any thread.
void PostNotification(TCustomPlayer* player, const TPlayerNotification& n);
// The oldest notification (kind nkNone when the ring is empty).
TPlayerNotification TakeNotification(TCustomPlayer* player);
// Empties the ring and wakes a waiting event thread.
void ClearNotifications(TCustomPlayer* player);

// Runs method (the call of the owner's handler named event, behind the boundary) on the main
// thread when the component delivers there, else directly; blocks until it has run.
void DeliverNotification(TCustomPlayer* player, const char* event,
                         const std::function<void()>& method);

// Starts the event thread and the play thread and waits until the play loop runs. Owner's thread
// or the read thread (asynchronous open).
void StartPlayerThreads(TCustomPlayer* player);
// Posts the quit request and waits until the play thread has ended; a play thread that does not
// end in time is overtaken: the player is closed here (see the stop rules).
void WaitForPlayThread(TCustomPlayer* player);
// Waits for the play thread object of an ended playback and frees it.
void JoinPlayThread(TCustomPlayer* player);
// Terminates and frees the event thread (owner's thread). Inside a handler of the player, which
// the event thread may be delivering, it is terminated and kept instead (FRetiredEventThreads):
// the next event thread waits for it before it delivers anything.
void FreeEventThread(TCustomPlayer* player);

class TPlayThread : public rtl::TThread {
 public:
  explicit TPlayThread(TCustomPlayer* player);
  ~TPlayThread() override;

 protected:
  void Execute() override;

 private:
  TCustomPlayer* const FPlayer;
};

class TEventThread : public rtl::TThread {
 public:
  // previous: retired event threads, which end (their last delivery) before this one delivers.
  explicit TEventThread(TCustomPlayer* player,
                        std::vector<std::unique_ptr<TEventThread>> previous = {});
  ~TEventThread() override;

 protected:
  void Execute() override;

 private:
  TCustomPlayer* const FPlayer;
  std::vector<std::unique_ptr<TEventThread>> FPrevious;  // this thread's own: joined as it starts
};
