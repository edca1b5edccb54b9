// kvx-mkclip's command line: what one clip is made of, and the commands (one clip, the
// standard set, the demo clip, a damaged file). Used by main and by the standard set, which
// describes its clips with the same options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "tools/mkclip/PictureTimes.h"

namespace mkclip {

inline constexpr const char* kNoCodec = "none";

struct TAudioTrack {
  std::string Codec = "aac";  // aac | ac3 | mp2 | mp3 | opus | wmav2 | pcm
  int Rate = 48000;
  int Channels = 2;
};

struct TClipOptions {
  std::string Output{};
  std::string Format{};  // FFmpeg muxer name; empty: chosen from the output's extension
  // h264 | hevc | mpeg1 | mpeg2 | mpeg4 | msmpeg4v3 | wmv2 | mjpeg | cinepak | vp8 | vp9 | png |
  // none
  std::string VideoCodec = "h264";
  int Width = 320;
  int Height = 240;
  AVRational Rate{25, 1};
  double Duration = 2.0;  // seconds of video, unless frames is set
  int Frames = 0;
  int Gop = 25;
  int Bframes = 0;
  std::string PixelFormat{};  // empty: the encoder's usual one
  bool Interlaced = false;
  int Rotate = 0;  // degrees clockwise for display
  int Threads = 1;
  std::vector<TAudioTrack> Audio{};
  double AudioDuration = -1;  // seconds; negative: as long as the video
  bool Cover = false;
  int DvdSubtitles = 0;
  int TextSubtitles = 0;
  bool FastStart = false;       // MP4/MOV: index at the front, so a truncated copy still opens
  bool BrokenEditList = false;  // MP4/MOV: every edit list claims 0xffffffff entries (Damage.h)
  double StartTime =
      0;  // seconds added to every stream's times; above 0: the first picture's exact time
  AVRational SampleAspect{1, 1};
  TTiming Timing = tmConstant;  // --vfr, --sparse: the picture times of PictureTimes.h
  bool Hairlines = false;       // 1-pixel lines across the moving box (PictureLayout.h)
  int Noise = 0;                // camera-like noise, its standard deviation in 8-bit steps

  bool HasVideo() const { return VideoCodec != kNoCodec; }
  int VideoFrames() const;
  // The frame rate: --rate, or a pattern's mean.
  AVRational MeanRate() const;
  // When picture n is shown and for how long, in seconds from the first picture.
  double PictureTime(int64_t n) const;
  double PictureDuration(int64_t n) const;
  int64_t AudioSamples(const TAudioTrack& track) const;
};

struct TDamageOptions {
  enum TKind : int32_t { dmTruncate, dmEmpty, dmRandom };
  TKind Kind = dmEmpty;
  std::string Source;  // Truncate: the clip to cut
  int64_t Bytes =
      -1;  // Random: the size (negative: 64 KiB); Truncate: the bytes kept (negative: half)
  uint32_t Seed = 1;
};

struct TCommand {
  enum TKind : int32_t { ckClip, ckStandardSet, ckDamagedSet, ckDemo, ckDamage };
  TKind Kind = ckClip;
  TClipOptions Clip;
  TDamageOptions Damage;
  std::string Directory;        // StandardSet, DamagedSet
  std::string SourceDirectory;  // DamagedSet: the standard set it damages
  bool Describe = false;        // Clip: print the clip's manifest line once it is written
};

// Parses the command line into command: the exit code to end with now (after --help, or a usage
// error printed), or nothing when the command should run.
std::optional<int> ParseCommand(int argc, char** argv, TCommand& command);

// The options of the demo's bundled default clip (about 10 s, 1280x720, H.264 + AAC).
TClipOptions DemoClip(const std::string& output);

}  // namespace mkclip
