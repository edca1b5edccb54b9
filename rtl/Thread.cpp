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

namespace rtl {

namespace {

constexpr int kWaitSliceMs = 10;
constexpr size_t kThreadNameMax = 15;

// One queued Synchronize call; lives on the caller's stack until done.
struct TSyncRequest {
  const std::function<void()>* method;
  std::exception_ptr error;
  bool done = false;
};

// The process's main-thread queue. Every field is guarded by mutex.
struct TSyncQueue {
  std::mutex mutex;
  std::condition_variable queued;  // a request arrived
  std::condition_variable ran;     // a request is done
  std::deque<TSyncRequest*> requests;
  std::function<void()> wake;
  std::function<void()> pump;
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
    std::lock_guard<std::mutex> lock(q.mutex);
    q.requests.push_back(&request);
    wake = q.wake;
  }
  q.queued.notify_all();
  if (wake) wake();
  std::unique_lock<std::mutex> lock(q.mutex);
  q.ran.wait(lock, [&] { return request.done; });
  if (request.error) std::rethrow_exception(request.error);
}

bool CheckSynchronize(int timeoutMs) {
  if (!IsMainThread()) return false;
  TSyncQueue& q = Queue();
  size_t count;
  {
    std::unique_lock<std::mutex> lock(q.mutex);
    if (q.requests.empty() && timeoutMs > 0)
      q.queued.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return !q.requests.empty(); });
    count = q.requests.size();
  }
  // The requests queued now, one at a time from the queue itself: a request that waits and
  // serves the queue meanwhile (a nested call) runs the ones behind it instead of waiting for
  // them, and later arrivals wait for the next call.
  size_t ran = 0;
  for (; ran < count; ++ran) {
    TSyncRequest* request;
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      if (q.requests.empty()) break;
      request = q.requests.front();
      q.requests.pop_front();
    }
    RunRequest(*request);
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      request->done = true;
    }
    q.ran.notify_all();
  }
  return ran > 0;
}

void SetWakeMainThread(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(Queue().mutex);
  Queue().wake = std::move(wake);
}

void SetPumpHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(Queue().mutex);
  Queue().pump = std::move(hook);
}

void RunPumpHook() {
  if (!IsMainThread()) return;
  std::function<void()> pump;
  {
    std::lock_guard<std::mutex> lock(Queue().mutex);
    pump = Queue().pump;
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
    FStarted = false;
    throw Exception(std::string("Cannot create thread: ") + e.what());
  }
  FRunning.WaitFor();
}

void TThread::Run() {
  FThreadId = CurrentThreadID();
  FRunning.SetEvent();
  try {
    Execute();
  } catch (...) {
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
  std::lock_guard<std::mutex> lock(FJoinMutex);
  if (FThread.joinable()) FThread.join();
  return FReturnValue;
}

void TThread::NameThreadForDebugging(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, kThreadNameMax).c_str());
}

}  // namespace rtl
