// The player's open/stop lifecycle: one phase, one mutex and one condition variable, the allowed
// transitions in one table (Lifecycle.cpp), and the play-thread slot beside it.
//
//   Idle --Open--> Opening --input open--> Starting --play loop runs--> Playing
//   Opening --stop--> Stopping (the open is cancelled)   Playing --stop--> Stopping
//   Opening --an asynchronous open failed--> Failing (OnOpenFailed is being delivered)
//   Failing --Open from OnOpenFailed's own handler--> Opening
//   Opening, Starting, Playing, Stopping, Failing --closed or failed--> Idle
//
// Who moves it: Open (Idle -> Opening), the thread that opens the input (Opening -> Starting, with
// the active state published under the same lock; Opening -> Failing), the play thread
// (Starting -> Playing), Stop (Opening or Playing -> Stopping), whoever closes the player or ends
// a failed open (-> Idle).
// A stop during Starting leaves the phase alone: the starter finishes, the play loop takes the
// quit request. Any thread may read the phase; it changes only under the lock, and every change
// wakes the waiters. Every wait here is bounded by its caller's time-out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>

#include "rtl/SyncObjs.h"

namespace rtl {
class TThread;
}

enum TPlayerPhase : int32_t { phIdle, phOpening, phStarting, phPlaying, phStopping, phFailing };

// The phase's name, for logs and test messages.
const char* PhaseName(TPlayerPhase phase);

// Waits up to timeoutMs, in slices of sliceMs, until done answers true; on the main thread each
// slice first services the main thread's queue and the message pump. Answers done().
bool WaitServicingMainThread(const std::function<bool()>& done, int timeoutMs, int sliceMs);
// The time-out of a wait that ends only when done answers true (its condition is cancellable).
inline constexpr int kWaitForever = INT32_MAX;

class TLifecycle {
 public:
  TLifecycle();
  ~TLifecycle();
  TLifecycle(const TLifecycle&) = delete;
  TLifecycle& operator=(const TLifecycle&) = delete;

  // The phase now (a look without the lock; it may change right after).
  TPlayerPhase Phase() const { return FPhase.load(std::memory_order_acquire); }
  // True from Open until the play loop runs or the failed open's report is done (Opening,
  // Starting, Failing).
  bool OpenInProgress() const;

  // Moves from `from` to `to` when the phase is `from` and the table allows the step; alsoUnderLock
  // runs while the lock is held, so that what it publishes changes together with the phase.
  // Answers whether it moved.
  bool Move(TPlayerPhase from, TPlayerPhase to, const std::function<void()>& alsoUnderLock = {});
  // Moves to `to` from whatever phase it is in, when the table allows it; answers the phase found.
  // alsoUnderLock runs when the phase is `to` afterwards (moved now, or there already).
  TPlayerPhase MoveTo(TPlayerPhase to, const std::function<void()>& alsoUnderLock = {});

  // Waits until done(phase, play thread running) answers true, timeoutMs at most; on the main
  // thread its queue is serviced meanwhile (a handler delivered there may be what it waits for).
  bool WaitUntil(const std::function<bool(TPlayerPhase, bool)>& done, int timeoutMs);

  // --- The play-thread slot. StartPlayThread marks the thread running before make starts it
  // (the thread may end before make returns); the thread calls PlayThreadEnded as it leaves.
  void StartPlayThread(const std::function<std::unique_ptr<rtl::TThread>()>& make);
  void PlayThreadEnded();
  bool PlayThreadRunning() const;
  // The play thread object, for its join (empty when there is none).
  std::unique_ptr<rtl::TThread> TakePlayThread();

  // Whether the stop under way is an open's, of the file before (Open sets it around its stop,
  // the playback's close reads it: the sound device then stays open for the next file).
  void SetStopForReopen(bool reopen);
  bool StopForReopen() const;

 private:
  mutable rtl::TLock FLock;
  std::condition_variable FChanged;
  // Written under FLock only; read by anyone.
  std::atomic<TPlayerPhase> FPhase{phIdle};
  // The play thread object (owner's side) and whether it still runs.
  std::unique_ptr<rtl::TThread> FPlayThread KVX_GUARDED_BY(FLock);
  bool FPlayThreadRunning KVX_GUARDED_BY(FLock) = false;
  bool FStopForReopen KVX_GUARDED_BY(FLock) = false;

  // Whether done answers true for the phase and the play thread now.
  bool Met(const std::function<bool(TPlayerPhase, bool)>& done) const KVX_REQUIRES(FLock);
};
