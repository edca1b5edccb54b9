// Kernel-style wait objects of the runtime layer: THandleObjectX (a waitable handle with a
// time-out) and TMutex, a recursive mutex owned by one thread at a time.
//
// The handle is a robust, recursive pthread mutex: process-local for an unnamed TMutex, in a
// shared-memory object for a named one (so that processes opening the same name share it).
// A mutex whose owner thread (or process) ended while holding it is reported as wrAbandoned
// and is then owned by the waiter. Used by the loader's lock-manager callback (any FFmpeg
// thread) and by the player's play lock and notification ring (the player's threads).
#pragma once

#include <cstdint>
#include <string>

#include "rtl/SyncObjs.h"
#include "rtl/ThreadAnnotations.h"

// The abstract synchronisation object: Acquire and Release.
class TSynchroObject {
 public:
  TSynchroObject() = default;
  virtual ~TSynchroObject() = default;
  TSynchroObject(const TSynchroObject&) = delete;
  TSynchroObject& operator=(const TSynchroObject&) = delete;

  virtual void Acquire() {}
  virtual void Release() {}
};

// A waitable handle. The COM modal wait is not available here: UseCOMWait only records the
// caller's wish and every wait is a plain wait.
class THandleObjectX : public TSynchroObject {
 public:
  explicit THandleObjectX(bool useCOMWait = false) : FUseCOMWait(useCOMWait) {}
  ~THandleObjectX() override;

  // Waits up to timeout milliseconds (rtl::INFINITE: no limit; 0: only tries). wrSignaled or
  // wrAbandoned: the caller now holds the handle; wrTimeout; wrError with LastOSError set.
  virtual rtl::TWaitResult WaitFor(uint32_t timeout);

  int LastOSError() const { return FLastOSError; }
  bool UseCOMWait() const { return FUseCOMWait; }

  struct THandleRecord;  // the robust mutex, process-local or in shared memory (opaque)

 protected:
  // Written once by the derived constructor; the record itself is the thread-safe object.
  THandleRecord* FHandle = nullptr;
  // Written by the waiting thread; meaningful to the thread that saw wrError.
  int FLastOSError = 0;

 private:
  bool FUseCOMWait;
};

// A capability for the thread-safety check: Acquire, TryAcquireFor and Release (or a TMutexLock)
// take and give it back. A WaitFor that answers wrSignaled or wrAbandoned holds it too, which the
// check cannot see from a result of four values: code it checks uses TryAcquireFor.
class KVX_CAPABILITY("mutex") TMutex : public THandleObjectX {
 public:
  // An unnamed mutex, not owned at creation. Raises rtl::EOSError when it cannot be made.
  explicit TMutex(bool useCOMWait = false);
  // A named mutex shared by every process that opens the same name (a plain name without "/").
  // The shared object goes away when its last holder closes it. Raises rtl::EOSError.
  explicit TMutex(const std::string& name, bool useCOMWait = false);
  ~TMutex() override;

  // Waits without limit; wrAbandoned counts as acquired; raises rtl::EOSError on wrError.
  void Acquire() override KVX_ACQUIRE();
  // WaitFor(timeout) answering whether the caller now holds the mutex (wrSignaled or
  // wrAbandoned); false on a time-out or an error (LastOSError set).
  bool TryAcquireFor(uint32_t timeout) KVX_TRY_ACQUIRE(true);
  // Gives up one level of ownership; raises rtl::EOSError (EPERM) when the calling thread
  // does not own the mutex.
  void Release() override KVX_RELEASE();

 private:
  // Set by the constructor only.
  std::string FName;   // the shared object's name; empty for an unnamed mutex
  int FHolderFd = -1;  // a named mutex's descriptor holding this holder's lock
};

// Holds a TMutex from construction to destruction.
class KVX_SCOPED_CAPABILITY TMutexLock {
 public:
  explicit TMutexLock(TMutex& mutex) KVX_ACQUIRE(mutex) : FMutex(mutex) { FMutex.Acquire(); }
  ~TMutexLock() KVX_RELEASE() { FMutex.Release(); }
  TMutexLock(const TMutexLock&) = delete;
  TMutexLock& operator=(const TMutexLock&) = delete;

 private:
  TMutex& FMutex;
};
