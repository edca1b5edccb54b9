// The notification ring, the event thread, user events and main-thread delivery; see
// PlayerThreads.h. The play thread and the stop wait live in PlayLoop.cpp.
#include "player/PlayerThreads.h"

#include <chrono>
#include <thread>

#include "ffruntime/SyncPrimitives.h"
#include "player/output/FrameStep.h"
#include "rtl/SyncObjs.h"

namespace {

// Longest single wait of the event thread before it looks at Terminated() again.
constexpr uint32_t kEventThreadSliceMs = 100;

int NextSlot(int slot) { return (slot + 1) % kEventRingSize; }
// Adding the size first keeps the operand from going negative: slot 0 of ten gives 9 % 10 = 9,
// while -1 % 10 would be -1.
int PreviousSlot(int slot) { return (slot + kEventRingSize - 1) % kEventRingSize; }

}  // namespace

// The state is stored before anything is posted. With a handler, psStop travels as nkState and
// ends the event thread after its delivery; without one, nkEnd does.
void ReportPlayState(TCustomPlayer* player, TPlayState state) {
  player->FPlayState = state;
  if (player->OnState)
    PostNotification(player, {nkState, state, 0});
  else if (state == psStop)
    PostNotification(player, {nkEnd, 0, 0});
}

void PostNotification(TCustomPlayer* player, const TPlayerNotification& n) {
  TMutexLock lock(*player->FEventLock);
  const bool empty = player->FEventRead == player->FEventWrite;
  const int newest = PreviousSlot(player->FEventWrite);
  if (!empty && player->FEventRing[newest].Kind == n.Kind) {
    player->FEventRing[newest] = n;
  } else {
    player->FEventWrite = NextSlot(player->FEventWrite);
    if (player->FEventWrite == player->FEventRead)
      player->FEventRead = NextSlot(player->FEventRead);
    player->FEventRing[PreviousSlot(player->FEventWrite)] = n;
  }
  player->FEventPending->SetEvent();
}

TPlayerNotification TakeNotification(TCustomPlayer* player) {
  TMutexLock lock(*player->FEventLock);
  if (player->FEventRead == player->FEventWrite) {
    // Nothing to deliver: the event thread sleeps until the next post (a clear of the ring
    // sets the event to wake it, and would otherwise leave it set for ever).
    player->FEventPending->ResetEvent();
    return {nkNone, 0, 0};
  }
  const TPlayerNotification n = player->FEventRing[player->FEventRead];
  player->FEventRing[player->FEventRead] = {};
  player->FEventRead = NextSlot(player->FEventRead);
  if (player->FEventRead == player->FEventWrite) player->FEventPending->ResetEvent();
  return n;
}

void ClearNotifications(TCustomPlayer* player) {
  {
    TMutexLock lock(*player->FEventLock);
    player->FEventRead = player->FEventWrite = 0;
    for (TPlayerNotification& slot : player->FEventRing) slot = {};
  }
  player->FEventPending->SetEvent();
}

namespace {

void FreeThread(TCustomPlayer* player, std::unique_ptr<TEventThread>& thread) {
  if (!thread) return;
  thread->Terminate();
  player->FEventPending->SetEvent();
  thread->WaitFor();
  thread.reset();
}

}  // namespace

void DeliverNotification(TCustomPlayer* player, const char* event,
                         const std::function<void()>& method) {
  // The boundary runs where the handler does: nothing reaches Synchronize's caller.
  const std::function<void()> call = [&] { CallHandler(player, event, method); };
  if (player->TriggerEventInMainThread())
    rtl::Synchronize(call);
  else
    call();
}

void FreeEventThread(TCustomPlayer* player) {
  if (THandlerScope::Inside(player)) {
    // The event thread may be the caller, or blocked on the main thread that runs the caller:
    // waiting for it would never end. Terminated, it ends once the handler has returned.
    if (player->FEventThread) {
      player->FEventThread->Terminate();
      player->FEventPending->SetEvent();
      player->FRetiredEventThreads.push_back(std::move(player->FEventThread));
    }
    return;
  }
  FreeThread(player, player->FEventThread);
  for (std::unique_ptr<TEventThread>& retired : player->FRetiredEventThreads)
    FreeThread(player, retired);
  player->FRetiredEventThreads.clear();
}

TEventThread::TEventThread(TCustomPlayer* player,
                           std::vector<std::unique_ptr<TEventThread>> previous)
    : rtl::TThread(false), FPlayer(player), FPrevious(std::move(previous)) {
  AfterConstruction();
}

// The thread must end here, while FPlayer and this class's Execute still exist; the player has to
// outlive it.
TEventThread::~TEventThread() {
  Terminate();
  FPlayer->FEventPending->SetEvent();
  WaitFor();
}

void TEventThread::Execute() {
  NameThreadForDebugging("player events");
  TCustomPlayer* player = FPlayer;
  // The playback before has its last notifications (its psStop) delivered first.
  for (std::unique_ptr<TEventThread>& previous : FPrevious) previous->WaitFor();
  FPrevious.clear();
  bool stopDelivered = false;
  while (!Terminated()) {
    const TPlayerNotification n = TakeNotification(player);
    if (n.Kind == nkPosition) {
      DeliverNotification(player, "OnPosition", [player, n] {
        player->FNotifyPosition = n.Position;
        player->OnPosition(player, n.Position);
      });
    } else if (n.Kind == nkState) {
      const auto state = static_cast<TPlayState>(n.State);
      DeliverNotification(player, "OnState", [player, state] {
        player->FNotifyState = state;
        player->OnState(player, state);
      });
      if (state == psStop) {
        stopDelivered = true;
        break;
      }
    } else if (n.Kind == nkEnd) {
      break;
    }
    if (n.Kind == nkNone) {
      while (!Terminated() &&
             player->FEventPending->WaitFor(kEventThreadSliceMs) != rtl::wrSignaled) {
      }
    }
  }
  if (!stopDelivered) {
    DeliverNotification(player, "OnState", [player] {
      player->FNotifyState = psStop;
      player->OnState(player, psStop);
    });
  }
}
