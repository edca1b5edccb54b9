// Positions and durations as people read them on a status line or in a window title: "m:ss"
// (h:mm:ss from an hour on), to the millisecond for an exact picture position, and a text
// progress bar. Shared by the reference host and the tools; pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>

namespace rtl {

// Whole seconds as m:ss, or h:mm:ss from an hour on; negative times keep their sign.
std::string ClockText(int64_t seconds);
// Microseconds as m:ss.mmm (h:mm:ss.mmm from an hour on).
std::string ExactClockText(int64_t microseconds);
// "[#####-------]  42%": done (0 to 1, clamped) over cells characters.
std::string ProgressBarText(double done, int cells);

}  // namespace rtl
