// The lifecycle's transition table, its waits and the play-thread slot; see Lifecycle.h.
#include "player/Lifecycle.h"

#include <chrono>
#include <thread>

#include "rtl/Thread.h"

namespace {

constexpr int kMainThreadSliceMs = 10;  // how soon a change is seen while the main thread waits

// Every step the lifecycle may take; anything else is refused.
struct TStep {
  TPlayerPhase From, To;
};
constexpr TStep kAllowed[] = {
    {phIdle, phOpening},      // Open
    {phOpening, phStarting},  // the input is open: the state is published, the threads start
    {phOpening, phStopping},  // a stop cancels the open
    {phOpening, phIdle},      // the open failed (synchronous: the caller ends it)
    {phOpening, phFailing},   // the asynchronous open failed: OnOpenFailed is under way
    {phFailing, phIdle},      // OnOpenFailed delivered
    {phFailing, phOpening},   // OnOpenFailed's handler opens the next file
    {phStarting, phPlaying},  // the play loop runs
    {phStarting, phIdle},     // closed before the play loop ran
    {phPlaying, phStopping},  // a stop asked for the close
    {phPlaying, phIdle},      // playback closed itself (window gone, failure, quit)
    {phStopping, phIdle},     // closed, or the cancelled open ended
};

bool Allowed(TPlayerPhase from, TPlayerPhase to) {
  for (const TStep& step : kAllowed)
    if (step.From == from && step.To == to) return true;
  return false;
}

}  // namespace

const char* PhaseName(TPlayerPhase phase) {
  switch (phase) {
    case phIdle:
      return "idle";
    case phOpening:
      return "opening";
    case phStarting:
      return "starting";
    case phPlaying:
      return "playing";
    case phStopping:
      return "stopping";
    case phFailing:
      return "failing";
  }
  return "?";
}

bool WaitServicingMainThread(const std::function<bool()>& done, int timeoutMs, int sliceMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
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

TLifecycle::TLifecycle() = default;
TLifecycle::~TLifecycle() = default;

bool TLifecycle::OpenInProgress() const {
  const TPlayerPhase phase = Phase();
  return phase == phOpening || phase == phStarting || phase == phFailing;
}

bool TLifecycle::Move(TPlayerPhase from, TPlayerPhase to,
                      const std::function<void()>& alsoUnderLock) {
  {
    rtl::TLockGuard lock(FLock);
    if (FPhase.load(std::memory_order_relaxed) != from || !Allowed(from, to)) return false;
    FPhase.store(to, std::memory_order_release);
    if (alsoUnderLock) alsoUnderLock();
  }
  FChanged.notify_all();
  return true;
}

TPlayerPhase TLifecycle::MoveTo(TPlayerPhase to, const std::function<void()>& alsoUnderLock) {
  TPlayerPhase found;
  {
    rtl::TLockGuard lock(FLock);
    found = FPhase.load(std::memory_order_relaxed);
    if (found != to) {
      if (!Allowed(found, to)) return found;
      FPhase.store(to, std::memory_order_release);
    }
    if (alsoUnderLock) alsoUnderLock();
  }
  FChanged.notify_all();
  return found;
}

bool TLifecycle::Met(const std::function<bool(TPlayerPhase, bool)>& done) const {
  return done(FPhase.load(std::memory_order_relaxed), FPlayThreadRunning);
}

bool TLifecycle::WaitUntil(const std::function<bool(TPlayerPhase, bool)>& done, int timeoutMs) {
  if (rtl::IsMainThread()) {
    return WaitServicingMainThread(
        [&] {
          rtl::TLockGuard lock(FLock);
          return Met(done);
        },
        timeoutMs, kMainThreadSliceMs);
  }
  rtl::TLockGuard lock(FLock);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!Met(done)) {
    if (timeoutMs == kWaitForever)
      lock.Wait(FChanged);
    else if (!lock.WaitUntil(FChanged, deadline))
      return Met(done);
  }
  return true;
}

void TLifecycle::StartPlayThread(const std::function<std::unique_ptr<rtl::TThread>()>& make) {
  {
    rtl::TLockGuard lock(FLock);
    FPlayThreadRunning = true;
  }
  std::unique_ptr<rtl::TThread> thread;
  try {
    thread = make();
  } catch (...) {
    PlayThreadEnded();
    throw;
  }
  rtl::TLockGuard lock(FLock);
  FPlayThread = std::move(thread);
}

void TLifecycle::PlayThreadEnded() {
  {
    rtl::TLockGuard lock(FLock);
    FPlayThreadRunning = false;
  }
  FChanged.notify_all();
}

bool TLifecycle::PlayThreadRunning() const {
  rtl::TLockGuard lock(FLock);
  return FPlayThreadRunning;
}

void TLifecycle::SetStopForReopen(bool reopen) {
  rtl::TLockGuard lock(FLock);
  FStopForReopen = reopen;
}

bool TLifecycle::StopForReopen() const {
  rtl::TLockGuard lock(FLock);
  return FStopForReopen;
}

std::unique_ptr<rtl::TThread> TLifecycle::TakePlayThread() {
  rtl::TLockGuard lock(FLock);
  return std::move(FPlayThread);
}
