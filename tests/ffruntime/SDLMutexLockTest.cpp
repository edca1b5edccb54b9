// TSDLMutexLock on the real SDL library: a second thread's guard waits while the first guard's
// scope lasts and gets the mutex once it ends; a null mutex is left alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ffruntime/SDLLoader.h"
#include "ffruntime/SDLMutexLock.h"

namespace {

// Long enough for an unguarded second thread to get through; never a bound on speed (a slow
// machine only makes the check weaker, never failing).
constexpr auto kOtherThreadChance = std::chrono::milliseconds(50);

TEST(SDLMutexLockTest, HoldsTheMutexForItsScopeOnly) {
  TSDLLoader sdl;
  ASSERT_TRUE(sdl.Load("", kSDLLibraryName)) << sdl.LastError();
  SDL_mutex* mutex = sdl.SDL_CreateMutex();
  ASSERT_NE(mutex, nullptr);
  std::atomic<bool> otherInside{false};
  std::thread other;
  {
    TSDLMutexLock lock(sdl, mutex);
    other = std::thread([&] {
      TSDLMutexLock otherLock(sdl, mutex);
      otherInside = true;
    });
    std::this_thread::sleep_for(kOtherThreadChance);
    EXPECT_FALSE(otherInside) << "the other guard got in while this one held the mutex";
  }
  other.join();  // hangs (the test's time-out) if the scope's end did not give the mutex back
  EXPECT_TRUE(otherInside);
  {
    TSDLMutexLock none(sdl, nullptr);  // a queue without a mutex: nothing to lock or unlock
  }
  sdl.SDL_DestroyMutex(mutex);
}

}  // namespace
