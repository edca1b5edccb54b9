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
    {ppIdle, ppOpening},      // Open
    {ppOpening, ppStarting},  // the input is open: the state is published, the threads start
    {ppOpening, ppStopping},  // a stop cancels the open
    {ppOpening, ppIdle},      // the open failed (synchronous: the caller ends it)
    {ppOpening, ppFailing},   // the asynchronous open failed: OnOpenFailed is under way
    {ppFailing, ppIdle},      // OnOpenFailed delivered
    {ppFailing, ppOpening},   // OnOpenFailed's handler opens the next file
    {ppStarting, ppPlaying},  // the play loop runs
    {ppStarting, ppIdle},     // closed before the play loop ran
    {ppPlaying, ppStopping},  // a stop asked for the close
    {ppPlaying, ppIdle},      // playback closed itself (window gone, failure, quit)
    {ppStopping, ppIdle},     // closed, or the cancelled open ended
};

bool Allowed(TPlayerPhase from, TPlayerPhase to) {
  for (const TStep& step : kAllowed)
    if (step.From == from && step.To == to) return true;
  return false;
}

}  // namespace

const char* PhaseName(TPlayerPhase phase) {
  switch (phase) {
    case ppIdle:
      return "idle";
    case ppOpening:
      return "opening";
    case ppStarting:
      return "starting";
    case ppPlaying:
      return "playing";
    case ppStopping:
      return "stopping";
    case ppFailing:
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
  return phase == ppOpening || phase == ppStarting || phase == ppFailing;
}

bool TLifecycle::Move(TPlayerPhase from, TPlayerPhase to,
                      const std::function<void()>& alsoUnderLock) {
  {
    std::lock_guard<std::mutex> lock(FLock);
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
    std::lock_guard<std::mutex> lock(FLock);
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

bool TLifecycle::WaitUntil(const std::function<bool(TPlayerPhase, bool)>& done, int timeoutMs) {
  const auto met = [&] { return done(FPhase.load(std::memory_order_relaxed), FPlayThreadRunning); };
  if (rtl::IsMainThread()) {
    return WaitServicingMainThread(
        [&] {
          std::lock_guard<std::mutex> lock(FLock);
          return met();
        },
        timeoutMs, kMainThreadSliceMs);
  }
  std::unique_lock<std::mutex> lock(FLock);
  if (timeoutMs == kWaitForever) {
    FChanged.wait(lock, met);
    return true;
  }
  return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), met);
}

void TLifecycle::StartPlayThread(const std::function<std::unique_ptr<rtl::TThread>()>& make) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FPlayThreadRunning = true;
  }
  std::unique_ptr<rtl::TThread> thread;
  try {
    thread = make();
  } catch (...) {
    PlayThreadEnded();
    throw;
  }
  std::lock_guard<std::mutex> lock(FLock);
  FPlayThread = std::move(thread);
}

void TLifecycle::PlayThreadEnded() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FPlayThreadRunning = false;
  }
  FChanged.notify_all();
}

bool TLifecycle::PlayThreadRunning() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FPlayThreadRunning;
}

std::unique_ptr<rtl::TThread> TLifecycle::TakePlayThread() {
  std::lock_guard<std::mutex> lock(FLock);
  return std::move(FPlayThread);
}
