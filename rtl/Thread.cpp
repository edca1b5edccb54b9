// The main-thread queue, the pump hook and TThread.
#include "rtl/Thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>

#include "rtl/Exception.h"
#include "rtl/SyncObjs.h"

namespace rtl {

namespace {

// Longest queue wait per round of the main thread's WaitFor. A finishing thread does not signal
// the queue, so its end may be noticed about 10 ms late.
constexpr int kWaitSliceMs = 10;
// Linux allows 16 bytes including the terminating zero and rejects longer names, so
// "ConversionWorker1" is cut to "ConversionWorke".
constexpr size_t kThreadNameMax = 15;

// One queued Synchronize call; lives on the caller's stack until done.
struct TSyncRequest {
  const std::function<void()>* method;
  std::exception_ptr error;
  bool done = false;
};

// The process's main-thread queue. Every field is guarded by Lock, and so is the done flag of
// each queued request.
struct TSyncQueue {
  TLock Lock;
  std::condition_variable Queued;  // a request arrived
  std::condition_variable Ran;     // a request is done
  std::deque<TSyncRequest*> Requests KVX_GUARDED_BY(Lock);
  std::function<void()> Wake KVX_GUARDED_BY(Lock);
  std::function<void()> Pump KVX_GUARDED_BY(Lock);
};

TSyncQueue& Queue() {
  static TSyncQueue* queue = new TSyncQueue;  // never freed: threads may still use it at exit
  return *queue;
}

void RunRequest(TSyncRequest& request) {
  try {
    (*request.method)();
  } catch (...) {
    request.error = std::current_exception();
  }
}

}  // namespace

uint64_t MainThreadID() { return static_cast<uint64_t>(getpid()); }
uint64_t CurrentThreadID() { return static_cast<uint64_t>(syscall(SYS_gettid)); }
bool IsMainThread() { return CurrentThreadID() == MainThreadID(); }

void Synchronize(const std::function<void()>& method) {
  if (IsMainThread()) {
    method();
    return;
  }
  TSyncQueue& q = Queue();
  TSyncRequest request{&method, nullptr};
  std::function<void()> wake;
  {
    TLockGuard lock(q.Lock);
    q.Requests.push_back(&request);
    wake = q.Wake;
  }
  q.Queued.notify_all();
  if (wake) wake();
  TLockGuard lock(q.Lock);
  while (!request.done) lock.Wait(q.Ran);
  if (request.error) std::rethrow_exception(request.error);
}

bool CheckSynchronize(int timeoutMs) {
  if (!IsMainThread()) return false;
  TSyncQueue& q = Queue();
  size_t count;
  {
    TLockGuard lock(q.Lock);
    if (timeoutMs > 0) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
      while (q.Requests.empty() && lock.WaitUntil(q.Queued, deadline)) continue;
    }
    count = q.Requests.size();
  }
  // The requests queued now, one at a time from the queue itself: a request that waits and
  // serves the queue meanwhile (a nested call) runs the ones behind it instead of waiting for
  // them, and later arrivals wait for the next call.
  size_t ran = 0;
  for (; ran < count; ++ran) {
    TSyncRequest* request;
    {
      TLockGuard lock(q.Lock);
      if (q.Requests.empty()) break;
      request = q.Requests.front();
      q.Requests.pop_front();
    }
    RunRequest(*request);
    {
      TLockGuard lock(q.Lock);
      request->done = true;
    }
    q.Ran.notify_all();
  }
  return ran > 0;
}

void SetWakeMainThread(std::function<void()> wake) {
  TSyncQueue& q = Queue();
  TLockGuard lock(q.Lock);
  q.Wake = std::move(wake);
}

void SetPumpHook(std::function<void()> hook) {
  TSyncQueue& q = Queue();
  TLockGuard lock(q.Lock);
  q.Pump = std::move(hook);
}

void RunPumpHook() {
  if (!IsMainThread()) return;
  std::function<void()> pump;
  {
    TSyncQueue& q = Queue();
    TLockGuard lock(q.Lock);
    pump = q.Pump;
  }
  if (pump) pump();
}

TThread::TThread(bool createSuspended) : FCreateSuspended(createSuspended) {}

TThread::~TThread() {
  if (!FStarted) return;
  Terminate();
  if (CurrentThreadID() == FThreadId) {  // freed from its own Execute: nothing to wait for
    if (FThread.joinable()) FThread.detach();
    return;
  }
  WaitFor();
}

void TThread::AfterConstruction() {
  if (!FCreateSuspended && !FStarted) Start();
}

void TThread::Start() {
  if (FStarted.exchange(true)) throw Exception("Thread already started");
  try {
    FThread = std::thread([this] { Run(); });
  } catch (const std::system_error& e) {
    // Without this reset the destructor and WaitFor would wait for a finish event that no thread
    // will set.
    FStarted = false;
    throw Exception(std::string("Cannot create thread: ") + e.what());
  }
  // Holds the starter until the new thread has stored its id, so ThreadID() is non-zero when Start
  // returns.
  FRunning.WaitFor();
}

void TThread::Run() {
  FThreadId = CurrentThreadID();
  FRunning.SetEvent();
  try {
    Execute();
  } catch (...) {
    // An exception leaving the thread function would end the process. It is stored before
    // FFinished is set, so whoever sees Finished() can read it.
    FFatalException = std::current_exception();
  }
  FFinished = true;
  FFinishedEvent.SetEvent();
}

int TThread::WaitFor() {
  if (!FStarted) return FReturnValue;
  if (CurrentThreadID() == FThreadId) throw Exception("Thread cannot wait for itself");
  if (IsMainThread()) {
    while (FFinishedEvent.WaitFor(0) != wrSignaled) CheckSynchronize(kWaitSliceMs);
  }
  FFinishedEvent.WaitFor();
  TLockGuard lock(FJoinLock);
  if (FThread.joinable()) FThread.join();
  return FReturnValue;
}

void TThread::NameThreadForDebugging(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, kThreadNameMax).c_str());
}

}  // namespace rtl
