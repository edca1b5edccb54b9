// The reference of kvx-decode's benchmark: the bare send/receive decode loop over a file's video
// stream, with FFmpeg linked directly and nothing of the player around it.
#pragma once

#include <cstdint>
#include <string>

struct TBareResult {
  int Error = 0;       // FFmpeg-style; 0 when the loop completed
  int64_t Frames = 0;  // pictures decoded
  double Seconds = 0;  // wall time of reading and decoding
};

TBareResult RunBareDecode(const std::string& file);
