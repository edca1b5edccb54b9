// One run of a file through the player core without display or audio device: a plain read loop
// on the calling thread fills the state's packet queues, and one decode loop per opened stream
// (on its own thread) drives the decode step, the video graph to YUV 4:2:0 and the audio graph to
// 16-bit samples, recording every frame that leaves them. Optionally the run seeks once the
// first second has been decoded, the way the player's seek flushes the queues and starts a new
// serial. kvx-decode prints what the run recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
}

class TCustomPlayer;

struct TDecodeOptions {
  std::string File;
  std::string VideoFilters;
  std::string AudioFilters;
  bool NoFilters = false;
  double SeekSeconds = -1;  // negative: no seek
  bool ReadFrameCodes = false;
  bool VideoOnly = false;  // decode only the video stream (the benchmark's run)
};

struct TFrameRecord {
  double Pts;  // seconds, NaN when unknown
  int Serial;
  int64_t Code;  // frame number read from the picture, -1 when not read or unreadable
};

struct TStreamReport {
  int Index = -1;
  AVMediaType Type = AVMEDIA_TYPE_UNKNOWN;
  // Video "yuv420p,320x240" (pixel format, size); audio "s16,48000Hz,2ch" (sample format, rate,
  // channels); subtitles the codec name.
  std::string Format;
  std::vector<TFrameRecord> Frames;
  int SeekSerial = -1;  // the serial that the seek started, -1 without a seek
};

struct TCoreResult {
  int Error = 0;                       // FFmpeg-style; 0 when the run completed
  std::string Message;                 // what went wrong
  std::vector<TStreamReport> Streams;  // in stream index order
  double Seconds = 0;                  // wall time of reading and decoding
};

// Runs the file through the core of player (libraries loaded).
TCoreResult RunCore(TCustomPlayer& player, const TDecodeOptions& options);
