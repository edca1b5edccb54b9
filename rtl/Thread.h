// Threads and the main-thread queue of the run-time layer.
//
// TThread runs Execute on its own thread. Synchronize, callable from any thread, hands a method
// to the main thread (the process's initial thread) and blocks until the main thread has run it
// from CheckSynchronize, which the host calls from its loop (and every main-thread wait calls
// while it waits). The pump hook is the host's window-message pump, run by RunPumpHook on the
// main thread; without a hook there is nothing to pump.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "rtl/SyncObjs.h"

namespace rtl {

// Runs method on the main thread and blocks until it has run; on the main thread it is called
// directly. An exception thrown by the method is re-raised in the caller.
void Synchronize(const std::function<void()>& method);

// Main thread: runs the queued methods, first waiting up to timeoutMs for one to arrive when
// the queue is empty. Answers true when it ran any. Off the main thread it does nothing.
bool CheckSynchronize(int timeoutMs = 0);

// Called (on the queuing thread) whenever a method is queued, so that a host blocked in its
// own wait can wake up and call CheckSynchronize. Empty by default.
void SetWakeMainThread(std::function<void()> wake);

uint64_t MainThreadID();     // the process's initial thread (its id equals the process id)
uint64_t CurrentThreadID();  // the kernel thread id of the caller
bool IsMainThread();

// The window-message pump: the host installs it; RunPumpHook calls it on the main thread and
// does nothing elsewhere or when none is installed.
void SetPumpHook(std::function<void()> hook);
void RunPumpHook();

// A thread object. A derived class implements Execute, which should return soon after
// Terminated() becomes true. Since C++ destroys the derived part first, a derived class whose
// Execute uses its own members calls Terminate() and WaitFor() in its own destructor; the base
// destructor does the same as a last resort. A thread object is never freed from its own
// Execute.
class TThread {
 public:
  // A thread created suspended starts at Start(). A thread created running starts in
  // AfterConstruction(), which the most derived constructor (or its creator) calls, because no
  // thread may enter Execute before the derived object is complete.
  explicit TThread(bool createSuspended = true);
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void AfterConstruction();
  void Start();  // raises rtl::Exception when the thread was started before
  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }
  bool Started() const { return FStarted; }
  bool Finished() const { return FFinished; }
  // Waits until Execute has returned and answers ReturnValue; on the main thread it keeps
  // running queued Synchronize methods meanwhile. Answers at once for a thread never started.
  int WaitFor();
  uint64_t ThreadID() const { return FThreadId; }  // 0 until started
  int ReturnValue() const { return FReturnValue; }
  // The exception that ended Execute, or null.
  std::exception_ptr FatalException() const { return FFatalException; }

 protected:
  virtual void Execute() = 0;
  void Synchronize(const std::function<void()>& method) { ::rtl::Synchronize(method); }
  void SetReturnValue(int value) { FReturnValue = value; }
  // Names the calling thread for debuggers (at most 15 characters are kept).
  static void NameThreadForDebugging(const std::string& name);

 private:
  void Run();

  const bool FCreateSuspended;
  // Written by the creating thread before the thread runs.
  std::thread FThread;
  TLock FJoinLock;  // serialises the join of concurrent WaitFor calls
  std::atomic<bool> FStarted{false};
  std::atomic<bool> FTerminated{false};
  // Written by the thread itself; read after FFinished (or the join) by others.
  std::atomic<uint64_t> FThreadId{0};
  std::atomic<bool> FFinished{false};
  std::atomic<int> FReturnValue{0};
  std::exception_ptr FFatalException;
  TEvent FRunning{true, false};  // set once FThreadId is known
  TEvent FFinishedEvent{true, false};
};

}  // namespace rtl
