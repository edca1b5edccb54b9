// Retrying with doubling pauses; see Retry.h.
#include "rtl/Retry.h"

#include <chrono>
#include <thread>

namespace rtl {

// The pause comes before a retry, not after a failure, so the last failure returns at once: 10
// tries from 10 ms sleep 5110 ms.
bool RetryWithPauses(int tries, int firstPauseMs, const std::function<bool()>& attempt) {
  int pauseMs = firstPauseMs;
  for (int done = 0; done < tries; ++done) {
    if (done > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      pauseMs *= 2;
    }
    if (attempt()) return true;
  }
  return false;
}

}  // namespace rtl
