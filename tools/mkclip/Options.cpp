// Parsing of kvx-mkclip's command line into a Command, from a table of options.
#include "tools/mkclip/Options.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <type_traits>

namespace mkclip {
namespace {

constexpr int kDemoWidth = 1280;
constexpr int kDemoHeight = 720;
constexpr double kDemoSeconds = 10.0;
constexpr int kDemoGop = 50;
constexpr int kDemoBFrames = 2;

const char* const kIntroduction = R"(kvx-mkclip: writes test clips whose pictures carry their frame number
and whose sound carries a known tone and a click at every whole second.

usage:
  kvx-mkclip [clip options] OUTPUT      one clip; OUTPUT's extension picks the container
                                        (.mp4 .mov .mkv .avi .mpg .ts .webm .mp3 ...); an OUTPUT
                                        with %d (e.g. dir/frame-%04d.png) is an image sequence
  kvx-mkclip --standard-set DIR         the standard test set and DIR/manifest.txt
  kvx-mkclip --demo FILE                the demo's default clip
  kvx-mkclip --truncate SRC [--bytes N] OUTPUT
  kvx-mkclip --empty OUTPUT
  kvx-mkclip --random [--bytes N] [--seed S] OUTPUT

options:
)";

const char* const kClosing = R"(
Cue k (from 0) is shown from 2k+0.5 s to 2k+1.5 s and shows the number k+1. Channel c of audio
stream s carries 440*(c+1) + 55*s Hz, and every channel a click at every whole second.
)";

constexpr int kHelpColumn = 24;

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

// The value of a number-taking option; throws for text that is not a number or out of range.
template <typename T, typename Accept>
T ParseNumber(const std::string& text, const std::string& option, Accept acceptable) {
  size_t used = 0;
  T value{};
  try {
    if constexpr (std::is_integral_v<T>) {
      value = static_cast<T>(std::stoi(text, &used));
    } else {
      value = static_cast<T>(std::stod(text, &used));
    }
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || !acceptable(value))
    throw std::runtime_error("option " + option + ": bad value '" + text + "'");
  return value;
}

int ToInt(const std::string& text, const std::string& option, int minimum) {
  return ParseNumber<int>(text, option, [minimum](int value) { return value >= minimum; });
}

double ToSeconds(const std::string& text, const std::string& option) {
  return ParseNumber<double>(text, option, [](double v) { return v > 0; });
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

struct Option {
  const char* name;
  const char* argument;  // empty for a flag
  const char* help;
  Handler handle;
};

const std::vector<Option>& OptionTable() {
  using K = Command::Kind;
  static const std::vector<Option> table{
      {"--format", "NAME", "container as an FFmpeg muxer name (default: from OUTPUT's extension)",
       [](Parser& p, Command& c, auto& o) { c.clip.format = p.Value(o); }},
      {"--video", "CODEC", "h264, hevc, mpeg2, mpeg4, mjpeg, vp9, png or none (default h264)",
       [](Parser& p, Command& c, auto& o) { c.clip.videoCodec = p.Value(o); }},
      {"--size", "WxH", "picture size (default 320x240)", [](Parser& p, Command& c, auto& o) { ParseSize(p.Value(o), c.clip); }},
      {"--rate", "FPS", "frame rate, N or N/D (default 25)",
       [](Parser& p, Command& c, auto& o) { c.clip.rate = ParseRate(p.Value(o)); }},
      {"--duration", "SEC", "video length in seconds (default 2)",
       [](Parser& p, Command& c, auto& o) { c.clip.duration = ToSeconds(p.Value(o), o); }},
      {"--frames", "N", "video length in frames (instead of --duration)",
       [](Parser& p, Command& c, auto& o) { c.clip.frames = ToInt(p.Value(o), o, 1); }},
      {"--gop", "N", "key frame interval (default 25)", [](Parser& p, Command& c, auto& o) { c.clip.gop = ToInt(p.Value(o), o, 1); }},
      {"--bframes", "N", "B-frames between reference frames (default 0)",
       [](Parser& p, Command& c, auto& o) { c.clip.bframes = ToInt(p.Value(o), o, 0); }},
      {"--pix-fmt", "NAME", "pixel format (default yuv420p; yuvj420p for mjpeg, rgb24 for png)",
       [](Parser& p, Command& c, auto& o) { c.clip.pixelFormat = p.Value(o); }},
      {"--interlaced", "", "interlaced-flagged, top field first; the box moves between fields",
       [](Parser&, Command& c, auto&) { c.clip.interlaced = true; }},
      {"--rotate", "DEG", "display rotation tag, clockwise; MP4/MOV also get a display matrix",
       [](Parser& p, Command& c, auto& o) { c.clip.rotate = ToInt(p.Value(o), o, 0); }},
      {"--threads", "N", "encoder threads (default 1; the same N gives the same bytes)",
       [](Parser& p, Command& c, auto& o) { c.clip.threads = ToInt(p.Value(o), o, 1); }},
      {"--audio", "CODEC[:RATE[:CH]]", "an audio stream: aac, mp2, mp3, opus or pcm (default 48000:2);\n"
                                            "                        repeat for several streams",
       [](Parser& p, Command& c, auto& o) { c.clip.audio.push_back(ParseAudio(p.Value(o))); }},
      {"--audio-duration", "SEC", "audio length (default: as long as the video)",
       [](Parser& p, Command& c, auto& o) { c.clip.audioDuration = ToSeconds(p.Value(o), o); }},
      {"--cover", "", "attach picture 0 as a cover (audio-only MP3 or MP4)", [](Parser&, Command& c, auto&) { c.clip.cover = true; }},
      {"--dvdsub", "N", "a DVD (bitmap) subtitle stream with N cues",
       [](Parser& p, Command& c, auto& o) { c.clip.dvdSubtitles = ToInt(p.Value(o), o, 1); }},
      {"--textsub", "N", "a text subtitle stream with N cues (MKV, WebM)",
       [](Parser& p, Command& c, auto& o) { c.clip.textSubtitles = ToInt(p.Value(o), o, 1); }},
      {"--faststart", "", "MP4/MOV: write the index first", [](Parser&, Command& c, auto&) { c.clip.fastStart = true; }},
      {"--standard-set", "DIR", "write the standard set and DIR/manifest.txt (nothing when up to date)",
       [](Parser& p, Command& c, auto& o) { c.kind = K::StandardSet; c.directory = p.Value(o); }},
      {"--demo", "FILE", "the demo's default clip: 10 s, 1280x720, 25 fps, H.264 + AAC\n"
                                "                        stereo (takes no other options)",
       [](Parser& p, Command& c, auto& o) { c.kind = K::Demo; c.clip = DemoClip(p.Value(o)); }},
      {"--truncate", "SRC", "write the first --bytes of SRC (default: half of it)", [](Parser& p, Command& c, auto& o) {
         c.kind = K::Damage;
         c.damage.kind = DamageOptions::Kind::Truncate;
         c.damage.source = p.Value(o);
       }},
      {"--empty", "", "write a zero-byte file", [](Parser&, Command& c, auto&) {
         c.kind = K::Damage;
         c.damage.kind = DamageOptions::Kind::Empty;
       }},
      {"--random", "", "write --bytes random bytes (default 65536)", [](Parser&, Command& c, auto&) {
         c.kind = K::Damage;
         c.damage.kind = DamageOptions::Kind::Random;
       }},
      {"--bytes", "N", "size for --truncate and --random", [](Parser& p, Command& c, auto& o) { c.damage.bytes = ToInt(p.Value(o), o, 0); }},
      {"--seed", "S", "seed for --random (default 1)",
       [](Parser& p, Command& c, auto& o) { c.damage.seed = static_cast<uint32_t>(ToInt(p.Value(o), o, 0)); }},
      {"--help", "", "this text", [](Parser&, Command& c, auto&) { c.kind = K::Help; }},
  };
  return table;
}

std::string BuildUsage() {
  std::string text = kIntroduction;
  for (const auto& option : OptionTable()) {
    std::string head = std::string("  ") + option.name + (*option.argument ? std::string(" ") + option.argument : "");
    head += head.size() + 1 < kHelpColumn ? std::string(kHelpColumn - head.size(), ' ') : "\n" + std::string(kHelpColumn, ' ');
    text += head + option.help + "\n";
  }
  return text + kClosing;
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
    const auto entry = std::find_if(table.begin(), table.end(), [&](const auto& e) { return word == e.name; });
    if (entry != table.end()) {
      entry->handle(parser, command, word);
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

const std::string& UsageText() {
  static const std::string usage = BuildUsage();
  return usage;
}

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
