// TEvent on a mutex and condition variable; waits are measured on the steady clock so that a
// change of the wall clock neither shortens nor lengthens them.
#include "rtl/SyncObjs.h"

#include <chrono>

namespace rtl {

TEvent::TEvent(bool manualReset, bool initialState)
    : FSignaled(initialState), FManualReset(manualReset) {}

void TEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FSignaled = true;
  }
  if (FManualReset)
    FChanged.notify_all();
  else
    FChanged.notify_one();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> lock(FMutex);
  FSignaled = false;
}

TWaitResult TEvent::WaitFor(uint32_t ms) {
  std::unique_lock<std::mutex> lock(FMutex);
  auto isSignaled = [this] { return FSignaled; };
  if (ms == INFINITE) {
    FChanged.wait(lock, isSignaled);
  } else if (!FChanged.wait_for(lock, std::chrono::milliseconds(ms), isSignaled)) {
    return wrTimeout;
  }
  if (!FManualReset) FSignaled = false;
  return wrSignaled;
}

}  // namespace rtl
