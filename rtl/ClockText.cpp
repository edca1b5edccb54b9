// Clock and progress texts; see ClockText.h.
#include "rtl/ClockText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "rtl/Format.h"

namespace rtl {

// Turns times and progress into short texts by integer division and remainders, with the sign
// split off first so that the parts stay positive: 3725 gives 1:02:05 and -65 gives -1:05.
std::string ClockText(int64_t seconds) {
  const char* sign = seconds < 0 ? "-" : "";
  const long long value = std::llabs(seconds);
  if (value >= 3600)
    return Format("%s%lld:%02lld:%02lld", sign, value / 3600, value / 60 % 60, value % 60);
  return Format("%s%lld:%02lld", sign, value / 60, value % 60);
}

std::string ExactClockText(int64_t microseconds) {
  constexpr int64_t kMicrosecondsPerSecond = 1000000;
  // The sign is written here because the whole seconds may be zero: -1500 gives -0:00.001.
  const char* sign = microseconds < 0 ? "-" : "";
  const long long value = std::llabs(microseconds);
  return Format("%s%s.%03lld", sign, ClockText(value / kMicrosecondsPerSecond).c_str(),
                value / 1000 % 1000);
}

std::string ProgressBarText(double done, int cells) {
  // NaN and both infinities count as 0, since clamping would let NaN through to the rounding.
  done = std::isfinite(done) ? std::clamp(done, 0.0, 1.0) : 0.0;
  // A negative count would become a huge string length.
  cells = std::max(cells, 0);
  const int filled = static_cast<int>(std::lround(done * cells));
  return Format("[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                std::string(static_cast<size_t>(cells - filled), '-').c_str(),
                static_cast<int>(std::lround(done * 100)));
}

}  // namespace rtl
