// Threads and the main-thread queue: Synchronize from workers served by CheckSynchronize,
// TThread's life cycle, the pump hook, TEvent, TCriticalSection and TLock's guard.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "rtl/Exception.h"
#include "rtl/SyncObjs.h"
#include "rtl/Thread.h"

namespace {

// Calls that a worker hands to the main thread run only while the main thread serves its queue, so
// a test with a synchronizing worker must serve, through ServeUntil or TThread's WaitFor, before
// the worker can end. Locals captured by reference carry the results, and the test bodies read the
// plain ones only after a join. The event and lock tests leave the queue alone and use timeouts or
// a second thread to see who is blocked. The constant is the length in milliseconds of a serving
// slice, a timed event wait and the pause after each signal.
constexpr int kSliceMs = 20;

// Serves the main-thread queue until done becomes true.
void ServeUntil(const std::atomic<bool>& done) {
  while (!done) rtl::CheckSynchronize(kSliceMs);
  // One more pass picks up calls queued after the last slice ended but before done was seen.
  rtl::CheckSynchronize();
}

TEST(SynchronizeTest, WorkerCallsRunOnMainThreadInOrder) {
  ASSERT_TRUE(rtl::IsMainThread());
  constexpr int kWorkers = 3, kCalls = 50;
  std::vector<int> seen;  // written only on the main thread
  std::atomic<int> offMain{0};
  std::atomic<bool> done{false};
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kCalls; ++i) {
        int before = -1;
        rtl::Synchronize([&] {
          if (!rtl::IsMainThread()) ++offMain;
          before = static_cast<int>(seen.size());
          // The number names worker and call: call 7 of worker 2 stores 2 * 50 + 7 = 107, and 107
          // / 50 gives back worker 2.
          seen.push_back(w * kCalls + i);
        });
        EXPECT_GE(before, 0);  // the call had run when Synchronize returned
      }
      // Only the last worker sets the flag; set earlier, it would end the serving while another
      // worker still waits in Synchronize.
      if (++finished == kWorkers) done = true;
    });
  }
  ServeUntil(done);
  for (auto& t : workers) t.join();
  EXPECT_EQ(offMain, 0);
  ASSERT_EQ(seen.size(), static_cast<size_t>(kWorkers * kCalls));
  for (int w = 0; w < kWorkers; ++w) {  // each worker's calls keep their order
    int last = -1;
    for (int v : seen)
      if (v / kCalls == w) {
        EXPECT_GT(v, last);
        last = v;
      }
  }
}

TEST(SynchronizeTest, ExceptionReachesTheCaller) {
  std::atomic<bool> done{false};
  std::string caught;
  std::thread worker([&] {
    try {
      rtl::Synchronize([] { throw rtl::Exception("boom"); });
    } catch (const rtl::Exception& e) {
      caught = e.Message();
    }
    // Set after the catch block, because ServeUntil must keep serving until the exception has come
    // back to the worker.
    done = true;
  });
  ServeUntil(done);
  worker.join();
  EXPECT_EQ(caught, "boom");
}

// A call that waits on the main thread, serving the queue meanwhile, runs the calls queued
// before it as well: they must not wait for it to return (a player handler that logged while
// another thread's log line waited for the main thread hung here).
TEST(SynchronizeTest, ACallServingTheQueueRunsTheCallsQueuedBeforeIt) {
  std::atomic<int> queued{0};
  rtl::SetWakeMainThread([&] { ++queued; });
  const auto waitQueued = [&](int count) {
    while (queued < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  std::atomic<bool> secondRan{false}, firstSawSecond{false}, done{false};
  std::thread first([&] {
    rtl::Synchronize([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!secondRan && std::chrono::steady_clock::now() < deadline)
        rtl::CheckSynchronize(kSliceMs);
      firstSawSecond = secondRan.load();
    });
  });
  waitQueued(1);
  std::thread second([&] {
    rtl::Synchronize([&] { secondRan = true; });
    done = true;
  });
  waitQueued(2);
  ServeUntil(done);
  first.join();
  second.join();
  rtl::SetWakeMainThread(nullptr);
  EXPECT_TRUE(firstSawSecond);
}

TEST(SynchronizeTest, MainThreadRunsDirectlyAndWorkersCannotServe) {
  bool ran = false;
  rtl::Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
  bool served = true;
  // served starts as true, so the false checked below can only come from the worker's call.
  std::thread([&] { served = rtl::CheckSynchronize(); }).join();
  EXPECT_FALSE(served);
  EXPECT_FALSE(rtl::CheckSynchronize());
  EXPECT_EQ(rtl::MainThreadID(), rtl::CurrentThreadID());
}

TEST(PumpHookTest, RunsOnlyOnMainThread) {
  int pumped = 0;
  rtl::RunPumpHook();  // no hook: nothing happens
  rtl::SetPumpHook([&] { ++pumped; });
  rtl::RunPumpHook();
  std::thread([] { rtl::RunPumpHook(); }).join();
  rtl::SetPumpHook(nullptr);
  rtl::RunPumpHook();
  EXPECT_EQ(pumped, 1);
}

class TSyncingThread : public rtl::TThread {
 public:
  std::atomic<uint64_t> syncedOn{0};
  bool fail = false;
  // Stops the thread here, while syncedOn and fail still exist; Execute uses both, and they are
  // gone by the time the base destructor runs.
  ~TSyncingThread() override {
    Terminate();
    WaitFor();
  }

 protected:
  void Execute() override {
    Synchronize([this] { syncedOn = rtl::CurrentThreadID(); });
    if (fail) throw std::runtime_error("failed");
    while (!Terminated()) std::this_thread::yield();
    SetReturnValue(42);
  }
};

TEST(ThreadTest, WaitForOnMainThreadServesSynchronize) {
  TSyncingThread thread;
  EXPECT_EQ(thread.WaitFor(), 0);  // never started: answers at once
  thread.Start();
  EXPECT_NE(thread.ThreadID(), 0u);
  EXPECT_NE(thread.ThreadID(), rtl::MainThreadID());
  EXPECT_THROW(thread.Start(), rtl::Exception);
  thread.Terminate();
  EXPECT_EQ(thread.WaitFor(), 42);  // would deadlock if WaitFor did not serve the queue
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(thread.syncedOn, rtl::MainThreadID());
  EXPECT_FALSE(thread.FatalException());
}

TEST(ThreadTest, ExceptionInExecuteIsKept) {
  TSyncingThread thread;
  // Must be set before Start, since Execute reads this plain bool on the new thread.
  thread.fail = true;
  thread.Start();
  thread.WaitFor();
  ASSERT_TRUE(thread.FatalException());
  EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::runtime_error);
}

TEST(EventTest, ManualAndAutoReset) {
  rtl::TEvent manual(true, false);
  EXPECT_EQ(manual.WaitFor(0), rtl::wrTimeout);
  EXPECT_EQ(manual.WaitFor(kSliceMs), rtl::wrTimeout);
  manual.SetEvent();
  EXPECT_EQ(manual.WaitFor(0), rtl::wrSignaled);
  EXPECT_EQ(manual.WaitFor(0), rtl::wrSignaled);
  manual.ResetEvent();
  EXPECT_EQ(manual.WaitFor(0), rtl::wrTimeout);

  rtl::TEvent autoReset(false, true);
  EXPECT_EQ(autoReset.WaitFor(0), rtl::wrSignaled);
  EXPECT_EQ(autoReset.WaitFor(0), rtl::wrTimeout);
}

TEST(EventTest, AutoResetReleasesOneWaiterPerSignal) {
  constexpr int kWaiters = 4;
  rtl::TEvent event(false, false);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i)
    waiters.emplace_back([&] {
      event.WaitFor();
      ++released;
    });
  for (int i = 0; i < kWaiters; ++i) {
    // The next signal waits until this one is counted, as an auto-reset event that is already set
    // does not remember a second signal.
    event.SetEvent();
    while (released <= i) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
    EXPECT_EQ(released, i + 1);  // a second waiter released by the same signal would show here
  }
  for (auto& t : waiters) t.join();
}

TEST(CriticalSectionTest, RecursiveAndExclusive) {
  rtl::TCriticalSection section;
  section.Enter();
  EXPECT_TRUE(section.TryEnter());  // the owner may enter again
  bool otherGot = true;
  std::thread([&] { otherGot = section.TryEnter(); }).join();
  EXPECT_FALSE(otherGot);
  // Two successful entries need two leaves; after one, the thread below would block forever.
  section.Leave();
  section.Leave();
  std::thread([&] {
    rtl::TCriticalSectionLock lock(section);
    otherGot = true;
  }).join();
  EXPECT_TRUE(otherGot);
}

// Whether another thread finds the lock free (it gives it back at once when it does).
bool FreeForOthers(rtl::TLock& lock) {
  bool free = false;
  std::thread([&] {
    free = lock.TryLock();
    if (free) lock.Unlock();
  }).join();
  return free;
}

TEST(LockGuardTest, HoldsTheLockExceptBetweenUnlockAndLockAndGivesBackOnlyWhatItHolds) {
  rtl::TLock lock;
  {
    rtl::TLockGuard guard(lock);
    EXPECT_FALSE(FreeForOthers(lock)) << "held from the guard's start";
    guard.Unlock();
    EXPECT_TRUE(FreeForOthers(lock)) << "free after Unlock";
    guard.Lock();
    EXPECT_FALSE(FreeForOthers(lock)) << "held again after Lock";
  }
  EXPECT_TRUE(FreeForOthers(lock)) << "given back at the scope's end";
  {
    rtl::TLockGuard guard(lock);
    guard.Unlock();
  }  // the end must not give back a lock it no longer holds
  EXPECT_TRUE(FreeForOthers(lock));
}

}  // namespace
