// Parsing of kvx-mkclip's command line into a Command, from a table of options.
#include "tools/mkclip/Options.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace mkclip {
namespace {

constexpr int kDemoWidth = 1280;
constexpr int kDemoHeight = 720;
constexpr double kDemoSeconds = 10.0;
constexpr int kDemoGop = 50;
constexpr int kDemoBFrames = 2;

const char* const kUsage = R"(kvx-mkclip: writes test clips whose pictures carry their frame number
and whose sound carries a known tone and a click at every whole second.

usage:
  kvx-mkclip [clip options] OUTPUT      one clip
  kvx-mkclip --standard-set DIR         the standard test set and DIR/manifest.txt
  kvx-mkclip --demo FILE                the demo's default clip (10 s, 1280x720, H.264 + AAC)
  kvx-mkclip --truncate SRC [--bytes N] OUTPUT   the first N bytes of SRC (default: half)
  kvx-mkclip --empty OUTPUT             a zero-byte file
  kvx-mkclip --random [--bytes N] [--seed S] OUTPUT   N random bytes (default 65536)
  kvx-mkclip --help

clip options:
  --format NAME         container (FFmpeg muxer name); default from OUTPUT's extension:
                        .mp4 .mov .mkv .avi .mpg .ts .webm .mp3; OUTPUT with %d (e.g.
                        dir/frame-%04d.png) writes an image sequence
  --video CODEC         h264, hevc, mpeg2, mpeg4, mjpeg, vp9, png or none (default h264)
  --size WxH            picture size (default 320x240)
  --rate FPS            frame rate, N or N/D (default 25)
  --duration SEC        video length in seconds (default 2)
  --frames N            video length in frames (instead of --duration)
  --gop N               key frame interval (default 25)
  --bframes N           B-frames between reference frames (default 0)
  --pix-fmt NAME        pixel format (default: yuv420p, yuvj420p for mjpeg, rgb24 for png)
  --interlaced          interlaced-flagged output, top field first, fields half a frame apart
  --rotate DEG          display rotation tag (clockwise); MP4/MOV also get a display matrix
  --threads N           encoder threads (default 1; output stays the same for the same N)
  --audio CODEC[:RATE[:CHANNELS]]
                        an audio stream: aac, mp2, mp3, opus or pcm (default 48000 Hz,
                        2 channels); repeat for several streams
  --audio-duration SEC  audio length (default: as long as the video)
  --cover               an attached cover picture (frame 0), for audio-only MP3/MP4
  --dvdsub N            a DVD (bitmap) subtitle stream with N cues
  --textsub N           a text subtitle stream with N cues (MKV, WebM)
  --faststart           MP4/MOV: write the index first

Cue k (from 0) is shown from 2k+0.5 s to 2k+1.5 s and says "k+1". A channel c of audio stream
s carries 440*(c+1) + 55*s Hz.
)";

struct Parser {
  int argc;
  char** argv;
  int next = 1;

  bool More() const { return next < argc; }
  std::string Take() { return argv[next++]; }
  std::string Value(const std::string& option) {
    if (!More()) throw std::runtime_error("option " + option + " needs a value");
    return Take();
  }
};

int ToInt(const std::string& text, const std::string& option, int minimum) {
  size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || value < minimum)
    throw std::runtime_error("option " + option + ": bad value '" + text + "'");
  return value;
}

double ToSeconds(const std::string& text, const std::string& option) {
  size_t used = 0;
  double value = -1;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || !(value > 0)) throw std::runtime_error("option " + option + ": bad value '" + text + "'");
  return value;
}

void ParseSize(const std::string& text, ClipOptions& clip) {
  const auto x = text.find('x');
  if (x == std::string::npos) throw std::runtime_error("option --size: expected WxH, got '" + text + "'");
  clip.width = ToInt(text.substr(0, x), "--size", 1);
  clip.height = ToInt(text.substr(x + 1), "--size", 1);
}

AVRational ParseRate(const std::string& text) {
  const auto slash = text.find('/');
  if (slash == std::string::npos) return {ToInt(text, "--rate", 1), 1};
  return {ToInt(text.substr(0, slash), "--rate", 1), ToInt(text.substr(slash + 1), "--rate", 1)};
}

AudioTrack ParseAudio(const std::string& text) {
  AudioTrack track;
  const auto first = text.find(':');
  track.codec = text.substr(0, first);
  if (first == std::string::npos) return track;
  const auto second = text.find(':', first + 1);
  track.rate = ToInt(text.substr(first + 1, second - first - 1), "--audio", 1);
  if (second != std::string::npos) track.channels = ToInt(text.substr(second + 1), "--audio", 1);
  return track;
}

using Handler = std::function<void(Parser&, Command&, const std::string&)>;

const std::vector<std::pair<std::string, Handler>>& OptionTable() {
  static const std::vector<std::pair<std::string, Handler>> table{
      {"--format", [](Parser& p, Command& c, auto& o) { c.clip.format = p.Value(o); }},
      {"--video", [](Parser& p, Command& c, auto& o) { c.clip.videoCodec = p.Value(o); }},
      {"--size", [](Parser& p, Command& c, auto& o) { ParseSize(p.Value(o), c.clip); }},
      {"--rate", [](Parser& p, Command& c, auto& o) { c.clip.rate = ParseRate(p.Value(o)); }},
      {"--duration", [](Parser& p, Command& c, auto& o) { c.clip.duration = ToSeconds(p.Value(o), o); }},
      {"--frames", [](Parser& p, Command& c, auto& o) { c.clip.frames = ToInt(p.Value(o), o, 1); }},
      {"--gop", [](Parser& p, Command& c, auto& o) { c.clip.gop = ToInt(p.Value(o), o, 1); }},
      {"--bframes", [](Parser& p, Command& c, auto& o) { c.clip.bframes = ToInt(p.Value(o), o, 0); }},
      {"--pix-fmt", [](Parser& p, Command& c, auto& o) { c.clip.pixelFormat = p.Value(o); }},
      {"--interlaced", [](Parser&, Command& c, auto&) { c.clip.interlaced = true; }},
      {"--rotate", [](Parser& p, Command& c, auto& o) { c.clip.rotate = ToInt(p.Value(o), o, 0); }},
      {"--threads", [](Parser& p, Command& c, auto& o) { c.clip.threads = ToInt(p.Value(o), o, 1); }},
      {"--audio", [](Parser& p, Command& c, auto& o) { c.clip.audio.push_back(ParseAudio(p.Value(o))); }},
      {"--audio-duration", [](Parser& p, Command& c, auto& o) { c.clip.audioDuration = ToSeconds(p.Value(o), o); }},
      {"--cover", [](Parser&, Command& c, auto&) { c.clip.cover = true; }},
      {"--dvdsub", [](Parser& p, Command& c, auto& o) { c.clip.dvdSubtitles = ToInt(p.Value(o), o, 1); }},
      {"--textsub", [](Parser& p, Command& c, auto& o) { c.clip.textSubtitles = ToInt(p.Value(o), o, 1); }},
      {"--faststart", [](Parser&, Command& c, auto&) { c.clip.fastStart = true; }},
      {"--standard-set", [](Parser& p, Command& c, auto& o) { c.kind = Command::Kind::StandardSet; c.directory = p.Value(o); }},
      {"--demo", [](Parser& p, Command& c, auto& o) { c.kind = Command::Kind::Demo; c.clip = DemoClip(p.Value(o)); }},
      {"--truncate", [](Parser& p, Command& c, auto& o) {
         c.kind = Command::Kind::Damage;
         c.damage = {DamageOptions::Kind::Truncate, p.Value(o), -1};
       }},
      {"--empty", [](Parser&, Command& c, auto&) { c.kind = Command::Kind::Damage; c.damage.kind = DamageOptions::Kind::Empty; }},
      {"--random", [](Parser&, Command& c, auto&) { c.kind = Command::Kind::Damage; c.damage.kind = DamageOptions::Kind::Random; }},
      {"--bytes", [](Parser& p, Command& c, auto& o) { c.damage.bytes = ToInt(p.Value(o), o, 0); }},
      {"--seed", [](Parser& p, Command& c, auto& o) { c.damage.seed = static_cast<uint32_t>(ToInt(p.Value(o), o, 0)); }},
      {"--help", [](Parser&, Command& c, auto&) { c.kind = Command::Kind::Help; }},
  };
  return table;
}

}  // namespace

int ClipOptions::VideoFrames() const {
  if (frames > 0) return frames;
  return std::max(1, static_cast<int>(std::lround(duration * av_q2d(rate))));
}

int64_t ClipOptions::AudioSamples(const AudioTrack& track) const {
  const double seconds = audioDuration > 0 ? audioDuration : (HasVideo() ? VideoFrames() / av_q2d(rate) : duration);
  return std::llround(seconds * track.rate);
}

Command ParseCommand(int argc, char** argv) {
  Parser parser{argc, argv};
  Command command;
  command.kind = Command::Kind::Clip;
  std::string output;
  while (parser.More()) {
    const std::string word = parser.Take();
    const auto& table = OptionTable();
    const auto entry = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.first == word; });
    if (entry != table.end()) {
      entry->second(parser, command, word);
    } else if (word.rfind("--", 0) == 0) {
      throw std::runtime_error("unknown option " + word + " (see --help)");
    } else if (output.empty()) {
      output = word;
    } else {
      throw std::runtime_error("more than one output: " + output + ", " + word);
    }
  }
  const bool needsOutput = command.kind == Command::Kind::Clip || command.kind == Command::Kind::Damage;
  if (needsOutput && output.empty()) throw std::runtime_error("no output file given (see --help)");
  command.clip.output = command.kind == Command::Kind::Demo ? command.clip.output : output;
  return command;
}

const char* UsageText() { return kUsage; }

ClipOptions DemoClip(const std::string& output) {
  ClipOptions clip;
  clip.output = output;
  clip.width = kDemoWidth;
  clip.height = kDemoHeight;
  clip.duration = kDemoSeconds;
  clip.gop = kDemoGop;
  clip.bframes = kDemoBFrames;
  clip.audio = {AudioTrack{}};
  clip.fastStart = true;
  return clip;
}

}  // namespace mkclip
