// The player's side of the measurements; see PlayerProbe.h.
#include "tools/bench/PlayerProbe.h"

#include <cmath>

#include "player/ROZorada.h"

namespace {

const char* kNoPlayback = "the player has no playback on this branch yet";

}  // namespace

bool PlayerPlay(TROZorada&, const TBenchClip&, uintptr_t, double, double, TPlayerPlay*, std::string* error) {
  *error = kNoPlayback;
  return false;
}

double PlayerOpenToPicture(TROZorada&, const TBenchClip&, uintptr_t, std::string* error) {
  *error = kNoPlayback;
  return NAN;
}

bool PlayerSeeks(TROZorada&, const TBenchClip&, uintptr_t, const std::vector<double>&, std::vector<double>*,
                 std::vector<double>*, std::string* error) {
  *error = kNoPlayback;
  return false;
}

bool PlayerOpenStopCycles(TROZorada&, const std::vector<const TBenchClip*>&, uintptr_t, int, std::vector<int64_t>*,
                          std::string* error) {
  *error = kNoPlayback;
  return false;
}

double PlayerStopDuringOpen(TROZorada&, const std::string&, uintptr_t, double, std::string* error) {
  *error = kNoPlayback;
  return NAN;
}

double PlayerStopDuringPlay(TROZorada&, const TBenchClip&, uintptr_t, std::string* error) {
  *error = kNoPlayback;
  return NAN;
}
