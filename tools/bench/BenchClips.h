// The clips kvx-bench measures with, made by kvx-mkclip (found beside kvx-bench) into a media
// folder and reused by later runs: a 1080p25 and a 720p25 H.264 + AAC clip with a 2 s GOP and an
// AAC-only file, 30 s each; a camera-like 1080p25 clip (the generator's camera noise, about
// 24 Mbit/s) of 12 s; and five small files of different sizes for the open cycles (smaller and
// shorter with --quick). Main thread.
#pragma once

#include <string>
#include <vector>

struct TBenchClip {
  std::string File;
  std::string Label;  // "1080p25": how the metric lines name it
  int Width = 0;      // 0 for the audio-only file
  int Height = 0;
  double Seconds = 0;        // length
  double Gop = 0;            // key-frame interval, seconds
  double FrameRate = 0;      // pictures per second
  double MbitPerSecond = 0;  // the file's size per second of length
};

struct TBenchClips {
  TBenchClip Large;   // 1080p25 (quick: 640x360)
  TBenchClip Medium;  // 720p25 (quick: 320x240)
  TBenchClip AudioOnly;
  TBenchClip Short;   // 1080p25, 5 s, for the decode-core figure (quick: the 640x360 clip)
  TBenchClip Camera;  // 1080p25 with camera noise, 12 s (quick: 640x360, 6 s)
  std::vector<TBenchClip> Cycle;  // small files of different sizes, 2 s, and the audio-only file
};

// Makes the missing clips in folder. False with the reason in error.
bool MakeBenchClips(const std::string& folder, bool quick, TBenchClips* clips, std::string* error);
