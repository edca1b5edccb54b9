// Synchronisation objects of the run-time layer: TEvent (manual or auto reset, timed wait)
// and TCriticalSection (recursive). Used from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace rtl {

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };
constexpr uint32_t INFINITE = 0xFFFFFFFF;

// An event: a manual-reset event stays signalled until ResetEvent and releases every waiter;
// an auto-reset event releases one waiter and returns to unsignalled.
class TEvent {
 public:
  explicit TEvent(bool manualReset = true, bool initialState = false);
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // Waits up to ms milliseconds (INFINITE: without limit); 0 only tests the state.
  TWaitResult WaitFor(uint32_t ms = INFINITE);

 private:
  // The following fields are guarded by FMutex.
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FSignaled;
  const bool FManualReset;
};

// A recursive lock: the owning thread may enter again; each Enter needs one Leave.
class TCriticalSection {
 public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Enter() { FMutex.lock(); }
  void Leave() { FMutex.unlock(); }
  bool TryEnter() { return FMutex.try_lock(); }
  void Acquire() { Enter(); }
  void Release() { Leave(); }

 private:
  std::recursive_mutex FMutex;
};

// Holds a critical section for the guard's scope.
class TCriticalSectionLock {
 public:
  explicit TCriticalSectionLock(TCriticalSection& section) : FSection(section) { FSection.Enter(); }
  ~TCriticalSectionLock() { FSection.Leave(); }
  TCriticalSectionLock(const TCriticalSectionLock&) = delete;
  TCriticalSectionLock& operator=(const TCriticalSectionLock&) = delete;

 private:
  TCriticalSection& FSection;
};

}  // namespace rtl
