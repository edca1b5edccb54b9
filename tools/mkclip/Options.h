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

namespace mkclip {

inline constexpr const char* kNoCodec = "none";

struct AudioTrack {
  std::string codec = "aac";  // aac | mp2 | mp3 | opus | pcm
  int rate = 48000;
  int channels = 2;
};

struct ClipOptions {
  std::string output{};
  std::string format{};  // FFmpeg muxer name; empty: chosen from the output's extension
  std::string videoCodec = "h264";  // h264 | hevc | mpeg2 | mpeg4 | mjpeg | vp9 | png | none
  int width = 320;
  int height = 240;
  AVRational rate{25, 1};
  double duration = 2.0;  // seconds of video, unless frames is set
  int frames = 0;
  int gop = 25;
  int bframes = 0;
  std::string pixelFormat{};  // empty: the encoder's usual one
  bool interlaced = false;
  int rotate = 0;  // degrees clockwise for display
  int threads = 1;
  std::vector<AudioTrack> audio{};
  double audioDuration = -1;  // seconds; negative: as long as the video
  bool cover = false;
  int dvdSubtitles = 0;
  int textSubtitles = 0;
  bool fastStart = false;  // MP4/MOV: index at the front, so a truncated copy still opens

  bool HasVideo() const { return videoCodec != kNoCodec; }
  int VideoFrames() const;
  int64_t AudioSamples(const AudioTrack& track) const;
};

struct DamageOptions {
  enum class Kind { Truncate, Empty, Random };
  Kind kind = Kind::Empty;
  std::string source;      // Truncate: the clip to cut
  int64_t bytes = -1;      // Random: the size (negative: 64 KiB); Truncate: the bytes kept (negative: half)
  uint32_t seed = 1;
};

struct Command {
  enum class Kind { Clip, StandardSet, Demo, Damage };
  Kind kind = Kind::Clip;
  ClipOptions clip;
  DamageOptions damage;
  std::string directory;  // StandardSet
};

// Parses the command line into command: the exit code to end with now (after --help, or a usage
// error printed), or nothing when the command should run.
std::optional<int> ParseCommand(int argc, char** argv, Command& command);

// The options of the demo's bundled default clip (about 10 s, 1280x720, H.264 + AAC).
ClipOptions DemoClip(const std::string& output);

}  // namespace mkclip
