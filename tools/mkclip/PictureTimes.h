// When each picture of a kvx-mkclip clip is shown: at a constant rate, or by one of two fixed
// patterns of picture durations that repeat (--vfr, --sparse). kvx-mkclip times its pictures
// with these functions, and tests and tools use the same ones to know which picture a time
// shows. Header only, on the C++ library alone, so that any test can include it.
//
// The times are counted from the first picture; a clip made with --start-time S shows picture n
// at S + PictureTimeMs(...). The patterns are whole milliseconds and are written with real
// per-picture times (MP4, MKV, WebM, MPEG-TS, ASF: a millisecond time base or finer); AVI, which
// counts chunks, writes them as drop frames on a grid of the pattern's tick (PatternTickMs).
#pragma once

#include <cstdint>
#include <span>

namespace mkclip {

enum TTiming : int32_t {
  tmConstant,  // picture n at n / rate
  tmVariable,  // --vfr: kVfrDurationsMs repeating (6 pictures in 460 ms, a mean of 13.04 fps)
  tmSparse,    // --sparse: kSparseDurationsMs repeating (4 pictures in 1760 ms, 68 in 29.92 s)
};

// How long picture 6k + i is shown, for i = 0..5: a camera that stalls, catches up and drops.
inline constexpr int kVfrDurationsMs[] = {40, 40, 40, 120, 20, 200};
// How long picture 4k + i is shown: a capture that keeps a picture every 0.4-0.48 s.
inline constexpr int kSparseDurationsMs[] = {400, 440, 480, 440};

// The repeating durations of a pattern (empty for Constant).
inline std::span<const int> PatternDurationsMs(TTiming timing) {
  switch (timing) {
    case tmVariable:
      return kVfrDurationsMs;
    case tmSparse:
      return kSparseDurationsMs;
    case tmConstant:
      break;
  }
  return {};
}

// The greatest common divisor of a pattern's durations: every picture time is a multiple of it.
inline int PatternTickMs(TTiming timing) {
  int tick = 0;
  for (int duration : PatternDurationsMs(timing)) {
    int a = tick, b = duration;
    while (b != 0) {
      const int rest = a % b;
      a = b;
      b = rest;
    }
    tick = a;
  }
  return tick;
}

// When picture n (from 0) of a patterned clip is shown, in milliseconds from the first picture.
inline int64_t PictureTimeMs(TTiming timing, int64_t n) {
  const auto durations = PatternDurationsMs(timing);
  int64_t cycle = 0;
  for (int duration : durations) cycle += duration;
  const auto length = static_cast<int64_t>(durations.size());
  int64_t time = n / length * cycle;
  for (int64_t i = 0; i < n % length; ++i) time += durations[i];
  return time;
}

// How long picture n of a patterned clip is shown, in milliseconds.
inline int PictureDurationMs(TTiming timing, int64_t n) {
  const auto durations = PatternDurationsMs(timing);
  return durations[n % static_cast<int64_t>(durations.size())];
}

// The number of pictures a patterned clip of the given length has: those that start before it
// (at least one).
inline int64_t PatternPictures(TTiming timing, double seconds) {
  int64_t n = 1;
  while (static_cast<double>(PictureTimeMs(timing, n)) < seconds * 1000) ++n;
  return n;
}

// Seconds from the first picture to picture n of a --vfr clip, and of a --sparse clip.
inline double VfrFrameTime(int64_t n) { return PictureTimeMs(tmVariable, n) / 1000.0; }
inline double SparseFrameTime(int64_t n) { return PictureTimeMs(tmSparse, n) / 1000.0; }

}  // namespace mkclip
