// TEvent on a mutex and condition variable; waits are measured on the steady clock so that a
// change of the wall clock neither shortens nor lengthens them.
#include "rtl/SyncObjs.h"

#include <chrono>

namespace rtl {

TEvent::TEvent(bool manualReset, bool initialState)
    : FSignaled(initialState), FManualReset(manualReset) {}

void TEvent::SetEvent() {
  {
    TLockGuard lock(FLock);
    FSignaled = true;
  }
  if (FManualReset)
    FChanged.notify_all();
  else
    FChanged.notify_one();
}

void TEvent::ResetEvent() {
  TLockGuard lock(FLock);
  FSignaled = false;
}

TWaitResult TEvent::WaitFor(uint32_t ms) {
  TLockGuard lock(FLock);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!FSignaled) {
    if (ms == INFINITE)
      lock.Wait(FChanged);
    else if (!lock.WaitUntil(FChanged, deadline) && !FSignaled)
      return wrTimeout;
  }
  if (!FManualReset) FSignaled = false;
  return wrSignaled;
}

}  // namespace rtl
