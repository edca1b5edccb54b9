// Synchronisation objects of the run-time layer: TEvent (manual or auto reset, timed wait),
// TCriticalSection (recursive) and TLock (plain, with condition waits), each lock with a guard
// that holds it for a scope. Used from any thread. The locks are capabilities for clang's
// thread-safety check (rtl/ThreadAnnotations.h): fields name the lock that guards them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "rtl/ThreadAnnotations.h"

namespace rtl {

enum TWaitResult : uint8_t { wrSignaled, wrTimeout, wrAbandoned, wrError };
constexpr uint32_t INFINITE = 0xFFFFFFFF;

// An event: a manual-reset event stays signalled until ResetEvent and releases every waiter;
// an auto-reset event releases one waiter and returns to unsignalled.
// A plain (not recursive) lock: the one to guard shared fields with. Condition waits go through
// the TLockGuard that holds it.
class KVX_CAPABILITY("mutex") TLock {
 public:
  TLock() = default;
  TLock(const TLock&) = delete;
  TLock& operator=(const TLock&) = delete;

  void Lock() KVX_ACQUIRE() { FMutex.lock(); }
  bool TryLock() KVX_TRY_ACQUIRE(true) { return FMutex.try_lock(); }
  void Unlock() KVX_RELEASE() { FMutex.unlock(); }

 private:
  friend class TLockGuard;
  std::mutex FMutex;
};

// Holds a TLock from construction to destruction. Unlock and Lock let go of it for a stretch
// inside the scope (the destructor then gives back only what is held); the waits let go of it
// while they sleep and hold it again when they return, like std::condition_variable's.
class KVX_SCOPED_CAPABILITY TLockGuard {
 public:
  explicit TLockGuard(TLock& lock) KVX_ACQUIRE(lock) : FHeld(lock.FMutex) {}
  ~TLockGuard() KVX_RELEASE() = default;
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

  void Unlock() KVX_RELEASE() { FHeld.unlock(); }
  void Lock() KVX_ACQUIRE() { FHeld.lock(); }

  // Sleeps until notified (or woken spuriously: callers test their condition in a loop).
  void Wait(std::condition_variable& changed) { changed.wait(FHeld); }
  // Sleeps until notified or the time has passed; answers false on the time-out.
  template <class TRep, class TPeriod>
  bool WaitFor(std::condition_variable& changed, std::chrono::duration<TRep, TPeriod> time) {
    return changed.wait_for(FHeld, time) == std::cv_status::no_timeout;
  }
  template <class TClock, class TDuration>
  bool WaitUntil(std::condition_variable& changed,
                 std::chrono::time_point<TClock, TDuration> deadline) {
    return changed.wait_until(FHeld, deadline) == std::cv_status::no_timeout;
  }

 private:
  std::unique_lock<std::mutex> FHeld;
};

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
  TLock FLock;
  std::condition_variable FChanged;  // notified under no lock when FSignaled turns true
  bool FSignaled KVX_GUARDED_BY(FLock);
  const bool FManualReset;
};

// A recursive lock: the owning thread may enter again; each Enter needs one Leave.
// The thread-safety check does not follow the recursion: code that enters again while it holds
// the section is flagged, and wants a look.
class KVX_CAPABILITY("mutex") TCriticalSection {
 public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Enter() KVX_ACQUIRE() { FMutex.lock(); }
  void Leave() KVX_RELEASE() { FMutex.unlock(); }
  bool TryEnter() KVX_TRY_ACQUIRE(true) { return FMutex.try_lock(); }
  void Acquire() KVX_ACQUIRE() { Enter(); }
  void Release() KVX_RELEASE() { Leave(); }

 private:
  std::recursive_mutex FMutex;
};

// Holds a critical section for the guard's scope.
class KVX_SCOPED_CAPABILITY TCriticalSectionLock {
 public:
  explicit TCriticalSectionLock(TCriticalSection& section) KVX_ACQUIRE(section)
      : FSection(section) {
    FSection.Enter();
  }
  ~TCriticalSectionLock() KVX_RELEASE() { FSection.Leave(); }
  TCriticalSectionLock(const TCriticalSectionLock&) = delete;
  TCriticalSectionLock& operator=(const TCriticalSectionLock&) = delete;

 private:
  TCriticalSection& FSection;
};

}  // namespace rtl
