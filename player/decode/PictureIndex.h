// The numbers of the video stream's pictures and where the next one lies: what frame review
// says of the picture on screen (its number) and where a step forward that has to seek goes.
//
// Made by the thread that opens the video stream, before its decoder starts, from the index the
// demuxer read with the header (a copy: the demuxer may grow its own while reading); read-only
// afterwards, so any thread may ask. The owner of the playback state frees it at the close.
//
// Exact where the container indexes every picture (AVI, MP4 and MOV): a picture's number is the
// count of indexed pictures before it, so a variable frame rate or pictures left out (dropped
// frames) count right. In files with B-frames the index holds decode times, which run ahead of
// the pictures' times by the reorder delay: moved by the first picture's lead over the first
// entry, they stay exact at a constant rate (an estimate where B-frames and a variable rate
// meet). Elsewhere (MPEG-TS and PS; Matroska,
// WebM and ASF, whose index holds key frames only) an estimate: the time since the first
// picture in nominal frame durations, exact at a constant frame rate.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

struct AVStream;

class TPictureIndex {
 public:
  // frameDuration: the nominal one (seconds, 0 when unknown); fallbackFirst: the first picture's
  // time (seconds) when the stream does not give one.
  TPictureIndex(const AVStream* stream, double frameDuration, double fallbackFirst);
  // Kept from the times of a complete index (stream time base, in decode order): for tests.
  TPictureIndex(std::vector<int64_t> times, AVRational timeBase, int64_t first,
                double frameDuration);

  // Whether every picture is indexed (the numbers are exact).
  bool Exact() const { return !FTimes.empty(); }
  // The number of the picture at pts (seconds): 0 for the first; -1 when unknown.
  int64_t Number(double pts) const;
  // The time (seconds) of the picture after the one at pts, when the index tells it (NaN when it
  // does not, or there is none).
  double NextTime(double pts) const;

 private:
  int64_t Ticks(double seconds) const;
  // Index of the last entry at or before ticks, -1 when none is.
  int64_t LastEntryAtOrBefore(int64_t ticks) const;

  std::vector<int64_t> FTimes;  // sorted, stream time base; empty when the index is incomplete
  AVRational FTimeBase{0, 1};
  double FFirst = 0;  // seconds
  // First picture's time less the first entry's (stream time base): the decode times of a file
  // with B-frames run that much ahead of the pictures' times.
  int64_t FOffset = 0;
  double FFrameDuration = 0;  // seconds
};

struct TPlaybackState;

// The number of the picture at pts (seconds) in the state's index: 0 for the first (the index
// tells where it is exact); -1 when unknown or without an index.
int64_t PictureNumberAt(const TPlaybackState* is, double pts);
