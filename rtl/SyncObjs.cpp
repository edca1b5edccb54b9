// TEvent on a mutex and condition variable; waits are measured on the steady clock so that a
// change of the wall clock neither shortens nor lengthens them.
#include "rtl/SyncObjs.h"

#include <chrono>

namespace rtl {

TEvent::TEvent(bool manualReset, bool initialState)
    : signaled_(initialState), manualReset_(manualReset) {}

void TEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signaled_ = true;
  }
  if (manualReset_)
    changed_.notify_all();
  else
    changed_.notify_one();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> lock(mutex_);
  signaled_ = false;
}

TWaitResult TEvent::WaitFor(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto isSignaled = [this] { return signaled_; };
  if (ms == INFINITE) {
    changed_.wait(lock, isSignaled);
  } else if (!changed_.wait_for(lock, std::chrono::milliseconds(ms), isSignaled)) {
    return wrTimeout;
  }
  if (!manualReset_) signaled_ = false;
  return wrSignaled;
}

}  // namespace rtl
