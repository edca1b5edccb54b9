// The notification ring, the event thread, user events and main-thread delivery; see
// PlayerThreads.h. The play thread and the stop wait live in PlayLoop.cpp.
#include "player/PlayerThreads.h"

#include <chrono>
#include <thread>

#include "ffruntime/SyncPrimitives.h"
#include "rtl/SyncObjs.h"

namespace {

// Longest single wait of the event thread before it looks at Terminated() again.
constexpr uint32_t kEventThreadSliceMs = 100;


int NextSlot(int slot) { return (slot + 1) % kEventRingSize; }
// Adding the size first keeps the operand from going negative: slot 0 of ten gives 9 % 10 = 9,
// while -1 % 10 would be -1.
int PreviousSlot(int slot) { return (slot + kEventRingSize - 1) % kEventRingSize; }

}  // namespace

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void PostUserEvent(TCustomPlayer* player, TPlaybackState* is, uint8_t type) {
  SDL_Event event{};
  event.type = type;
  event.user.type = type;
  event.user.data1 = is;
  if (player->FSDL.SDL_PushEvent) player->FSDL.SDL_PushEvent(&event);
}

// The state is stored before anything is posted. With a handler, psStop travels as nkState and
// ends the event thread after its delivery; without one, nkEnd does.
void ReportPlayState(TCustomPlayer* player, TPlayState state) {
  player->FPlayState = state;
  if (player->OnState)
    PostNotification(player, {nkState, state, 0});
  else if (state == psStop)
    PostNotification(player, {nkEnd, 0, 0});
}

// FEventWrite is the next free slot, and equal indices mean empty, so ten slots hold at most nine
// notifications. Only the newest is compared: position, state, position stay three entries.
void PostNotification(TCustomPlayer* player, const TPlayerNotification& n) {
  TMutexLock lock(*player->FEventLock);
  const bool empty = player->FEventRead == player->FEventWrite;
  const int newest = PreviousSlot(player->FEventWrite);
  if (!empty && player->FEventRing[newest].Kind == n.Kind) {
    player->FEventRing[newest] = n;
  } else {
    player->FEventWrite = NextSlot(player->FEventWrite);
    // Full ring, for example read 0 and write 9: write wraps to 0, read moves to 1, and the new
    // entry goes into slot 9.
    if (player->FEventWrite == player->FEventRead) player->FEventRead = NextSlot(player->FEventRead);
    player->FEventRing[PreviousSlot(player->FEventWrite)] = n;
  }
  // Set under the lock that also covers the resets in TakeNotification, so a reset for an empty
  // ring cannot undo this signal.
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

void DeliverNotification(TCustomPlayer* player, const std::function<void()>& method) {
  if (player->TriggerEventInMainThread())
    rtl::Synchronize(method);
  else
    method();
}

bool WaitServicingMainThread(const std::function<bool()>& done, int timeoutMs, int sliceMs) {
  // kWaitForever, as milliseconds, puts the deadline about 24.8 days ahead.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    // Asked once more, because the condition may have come true during the last slice.
    if (std::chrono::steady_clock::now() >= deadline) return done();
    // A thread inside rtl::Synchronize waits for the main thread; if that only slept here, a done
    // that depends on such a thread would not come true.
    if (rtl::IsMainThread()) {
      // Waiting for queued work doubles as the slice's sleep.
      rtl::RunPumpHook();
      rtl::CheckSynchronize(sliceMs);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(sliceMs));
    }
  }
  return true;
}

void FreeEventThread(TCustomPlayer* player) {
  if (!player->FEventThread) return;
  // Terminate comes before the signal, so that the woken thread finds Terminated() set and does
  // not wait again.
  player->FEventThread->Terminate();
  player->FEventPending->SetEvent();
  player->FEventThread->WaitFor();
  player->FEventThread.reset();
}

TEventThread::TEventThread(TCustomPlayer* player) : rtl::TThread(false), FPlayer(player) {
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
  bool stopDelivered = false;
  while (!Terminated()) {
    const TPlayerNotification n = TakeNotification(player);
    if (n.Kind == nkPosition) {
      DeliverNotification(player, [player, n] {
        player->FNotifyPosition = n.Position;
        player->OnPosition(player, n.Position);
      });
    } else if (n.Kind == nkState) {
      const auto state = static_cast<TPlayState>(n.State);
      DeliverNotification(player, [player, state] {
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
      // Reached only when the ring was empty; after a delivery the loop takes the next entry
      // without waiting.
      while (!Terminated() &&
             player->FEventPending->WaitFor(kEventThreadSliceMs) != rtl::wrSignaled) {
      }
    }
  }
  // After nkEnd or Terminate no psStop has been delivered yet, so it is made up here; a stop that
  // came through the ring is not repeated.
  if (!stopDelivered) {
    DeliverNotification(player, [player] {
      player->FNotifyState = psStop;
      player->OnState(player, psStop);
    });
  }
}
