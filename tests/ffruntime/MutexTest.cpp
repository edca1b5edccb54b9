// TMutex: ownership by one thread, recursion, time-outs, the abandoned case and named sharing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include "ffruntime/SyncPrimitives.h"
#include "rtl/Exception.h"

namespace {

// Runs fn on a thread of its own and waits for it.
template <typename Fn>
auto OnOtherThread(Fn fn) {
  // The join comes before the return, so the lambda's references stay valid and the result is
  // complete. The thread has ended by then, so a mutex that fn leaves held becomes abandoned.
  decltype(fn()) result{};
  std::thread([&] { result = fn(); }).join();
  return result;
}

// Tries the mutex with time-out 0 on another thread, releasing it there when it was free.
rtl::TWaitResult TryOnOtherThread(TMutex& mutex) {
  return OnOtherThread([&] {
    rtl::TWaitResult r = mutex.WaitFor(0);
    // The release has to happen on this thread, which is the owner. Otherwise the thread would end
    // holding the mutex and the next waiter would get wrAbandoned.
    if (r == rtl::wrSignaled) mutex.Release();
    return r;
  });
}

// The process id keeps test runs going on at the same time from meeting in one named mutex.
std::string UniqueName(const char* what) {
  return std::string("test-") + what + "-" + std::to_string(getpid());
}

TEST(MutexTest, ZeroTimeOutAgainstAnotherThreadsHoldTimesOut) {
  TMutex mutex;
  ASSERT_EQ(mutex.WaitFor(rtl::INFINITE), rtl::wrSignaled);
  EXPECT_EQ(OnOtherThread([&] { return mutex.WaitFor(0); }), rtl::wrTimeout);
  EXPECT_EQ(OnOtherThread([&] { return mutex.WaitFor(30); }), rtl::wrTimeout);
  mutex.Release();
  EXPECT_EQ(TryOnOtherThread(mutex), rtl::wrSignaled);
}

TEST(MutexTest, OwnerMayAcquireAgainAndHoldsItUntilTheLastRelease) {
  TMutex mutex;
  mutex.Acquire();
  // Ownership is counted: two acquisitions make 2, the first Release leaves 1 and other threads
  // still time out, and the second leaves 0. A third Release has nothing to give back and raises.
  EXPECT_EQ(mutex.WaitFor(0), rtl::wrSignaled);
  mutex.Release();
  EXPECT_EQ(OnOtherThread([&] { return mutex.WaitFor(0); }), rtl::wrTimeout);
  mutex.Release();
  EXPECT_THROW(mutex.Release(), rtl::EOSError);  // no level of ownership left
}

TEST(MutexTest, MutexOfAThreadThatEndedIsAbandonedAndThenOwnedByTheWaiter) {
  TMutex mutex;
  std::thread([&] { mutex.Acquire(); }).join();
  // The abandoned result still hands over ownership, as the time-out on another thread shows, so
  // it must be matched by a Release.
  EXPECT_EQ(mutex.WaitFor(0), rtl::wrAbandoned);
  EXPECT_EQ(OnOtherThread([&] { return mutex.WaitFor(0); }), rtl::wrTimeout);
  mutex.Release();

  TMutex second;
  std::thread([&] { second.Acquire(); }).join();
  EXPECT_NO_THROW(second.Acquire());
  EXPECT_NO_THROW(second.Release());
  // The abandoned state is reported once: after the new owner's Release, the next waiter gets the
  // ordinary wrSignaled.
  EXPECT_EQ(TryOnOtherThread(second), rtl::wrSignaled);
}

// TryAcquireFor answers whether the caller holds the mutex afterwards, an abandoned one included.
TEST(MutexTest, TryAcquireForAnswersWhetherTheCallerNowHoldsIt) {
  TMutex mutex;
  mutex.Acquire();
  EXPECT_FALSE(OnOtherThread([&] { return mutex.TryAcquireFor(0); })) << "held elsewhere";
  EXPECT_FALSE(OnOtherThread([&] { return mutex.TryAcquireFor(30); })) << "held elsewhere";
  mutex.Release();
  EXPECT_TRUE(OnOtherThread([&] {
    const bool held = mutex.TryAcquireFor(0);
    if (held) mutex.Release();
    return held;
  })) << "free";

  TMutex abandoned;
  std::thread([&] { abandoned.Acquire(); }).join();
  ASSERT_TRUE(abandoned.TryAcquireFor(0)) << "abandoned: now the caller's";
  EXPECT_EQ(OnOtherThread([&] { return abandoned.WaitFor(0); }), rtl::wrTimeout);
  abandoned.Release();
}

TEST(MutexTest, ReleaseByAThreadThatDoesNotOwnItRaises) {
  TMutex mutex;
  mutex.Acquire();
  // The exception is caught within the thread and passed out as a flag, since one that leaves a
  // std::thread's function ends the process.
  bool raised = OnOtherThread([&] {
    try {
      mutex.Release();
    } catch (const rtl::EOSError&) {
      return true;
    }
    return false;
  });
  EXPECT_TRUE(raised);
  EXPECT_EQ(OnOtherThread([&] { return mutex.WaitFor(0); }), rtl::wrTimeout);  // still ours
  mutex.Release();
}

TEST(MutexTest, MutexesOfOneNameAreOneMutex) {
  std::string name = UniqueName("shared");
  TMutex first(name);
  first.Acquire();
  // The second object has to wait on another thread, because the owning thread could simply
  // acquire the mutex again.
  EXPECT_EQ(OnOtherThread([&] {
              TMutex second(name);
              return second.WaitFor(0);
            }),
            rtl::wrTimeout);
  first.Release();
  TMutex other(UniqueName("other"));
  first.Acquire();
  EXPECT_EQ(TryOnOtherThread(other), rtl::wrSignaled);
  first.Release();
}

TEST(MutexTest, NamedMutexOfAProcessThatEndedIsAbandoned) {
  std::string name = UniqueName("process");
  TMutex mutex(name);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TMutex inChild(name);
    // Leaving through _exit skips the destructors, so nothing in the child lets go of the mutex.
    // The exit code carries its wait result to the parent.
    _exit(inChild.WaitFor(rtl::INFINITE) == rtl::wrSignaled ? 0 : 1);  // ends holding it
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The child has been reaped by now, so even a zero time-out must see the mutex as abandoned.
  EXPECT_EQ(mutex.WaitFor(0), rtl::wrAbandoned);
  mutex.Release();
}

TEST(MutexTest, NamesThatCannotBeSharedAreRefused) {
  // An explicitly empty name is an error and does not mean the unnamed mutex that the default
  // constructor makes.
  EXPECT_THROW(TMutex(std::string()), rtl::EOSError);
  EXPECT_THROW(TMutex(std::string("a/b")), rtl::EOSError);
}

}  // namespace
