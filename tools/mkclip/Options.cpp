// Parsing of kvx-mkclip's command line into a Command, on the tools' command-line style.
#include "tools/mkclip/Options.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tools/common/ToolCommandLine.h"

namespace mkclip {
namespace {

// The values in which the demo clip differs from the defaults, used by DemoClip. At the default 25
// pictures a second they make 250 pictures with a key frame interval of 2 s.
constexpr int kDemoWidth = 1280;
constexpr int kDemoHeight = 720;
constexpr double kDemoSeconds = 10.0;
constexpr int kDemoGop = 50;
constexpr int kDemoBFrames = 2;
constexpr int kMaxNoise = 64;

const char* const kSynopsis = R"([clip options] OUTPUT
       kvx-mkclip --standard-set DIR
       kvx-mkclip --damaged-set DIR --from STANDARD_SET_DIR
       kvx-mkclip --demo FILE
       kvx-mkclip --truncate SRC [--bytes N] OUTPUT
       kvx-mkclip --empty OUTPUT
       kvx-mkclip --random [--bytes N] [--seed S] OUTPUT)";

const char* const kDescription =
    "Writes test clips whose pictures carry their frame number and whose sound carries a known "
    "tone and a click at every whole second. OUTPUT's extension picks the container (.mp4 .mov "
    ".mkv .avi .mpg .ts .webm .wmv .asf .mp3 ...); an OUTPUT with %d (e.g. dir/frame-%04d.png) "
    "is an image sequence.";

const char* const kClosing =
    "Cue k (from 0) is shown from 2k+0.5 s to 2k+1.5 s and shows the number k+1. Channel c of "
    "audio stream s carries 440*(c+1) + 55*s Hz, and every channel a click at every whole "
    "second.\n";

// A whole number from minimum on, for option (a usage error otherwise).
int ToInt(const std::string& text, const std::string& option, int minimum) {
  size_t used = 0;
  int value = 0;
  try {
    // Throws for text without a number, such as an empty part, and for a number that does not fit
    // an int; both end in the same usage error as a value below the minimum.
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // std::stoi stops at the first character that is no digit, so "12abc" reads as 12 with used = 2;
  // comparing used with the length rejects it.
  if (used == 0 || used != text.size() || value < minimum)
    throw CLI::ValidationError(option, "bad value '" + text + "'");
  return value;
}

// Splits at the first x only and leaves the rest to ToInt: "320x240" gives 320 and 240, while
// "320x" and "320x240x2" fail on their second part.
void ParseSize(const std::string& text, TClipOptions& clip) {
  const auto x = text.find('x');
  if (x == std::string::npos)
    throw CLI::ValidationError("--size", "expected WxH, got '" + text + "'");
  clip.Width = ToInt(text.substr(0, x), "--size", 1);
  clip.Height = ToInt(text.substr(x + 1), "--size", 1);
}

// N, or N and D with a separator between, as a ratio N/D of whole numbers from 1 on.
AVRational ParseRatio(const std::string& text, const std::string& option, char separator) {
  const auto split = text.find(separator);
  // A plain number is a ratio over 1: "25" gives 25/1, "30000/1001" keeps both parts exactly. The
  // ratio is not reduced.
  if (split == std::string::npos) return {ToInt(text, option, 1), 1};
  return {ToInt(text.substr(0, split), option, 1), ToInt(text.substr(split + 1), option, 1)};
}

// Parts left out keep the defaults of TAudioTrack: "aac" sets only the codec, "aac:44100" also the
// rate, "aac:44100:1" all three. The codec name is not checked here; FindEncoder throws for an
// unknown one.
TAudioTrack ParseAudio(const std::string& text) {
  TAudioTrack track;
  const auto first = text.find(':');
  track.Codec = text.substr(0, first);
  if (first == std::string::npos) return track;
  const auto second = text.find(':', first + 1);
  // Without a second colon, second is npos and the length wraps to a huge number, which substr
  // cuts at the end of the text. An empty rate, as in "aac::1", is a usage error.
  track.Rate = ToInt(text.substr(first + 1, second - first - 1), "--audio", 1);
  if (second != std::string::npos) track.Channels = ToInt(text.substr(second + 1), "--audio", 1);
  return track;
}

AVRational ParseSampleAspect(const std::string& text) {
  // ParseRatio alone would take a single number as N:1; an aspect ratio must be given with both
  // parts.
  if (text.find(':') == std::string::npos)
    throw CLI::ValidationError("--sar", "expected N:D, got '" + text + "'");
  return ParseRatio(text, "--sar", ':');
}

// Options write straight into clip, or through callbacks that hold a reference to it, so clip must
// live until the parse is over. What is not given keeps the default it had in clip.
void AddClipOptions(CLI::App& app, TClipOptions& clip) {
  const auto positive = toolcli::Unnamed(CLI::PositiveNumber);
  const auto nonNegative = toolcli::Unnamed(CLI::NonNegativeNumber);
  const auto seconds = toolcli::SecondsValidator(0.001);
  app.add_option("--format", clip.Format,
                 "container as an FFmpeg muxer name (default: from OUTPUT's extension)")
      ->type_name("NAME");
  app.add_option("--video", clip.VideoCodec,
                 "h264, hevc, mpeg1, mpeg2, mpeg4, msmpeg4v3, wmv2, mjpeg, cinepak, vp8, vp9, png "
                 "or none (default h264)")
      ->type_name("CODEC");
  app.add_option_function<std::string>(
         "--size", [&clip](const std::string& v) { ParseSize(v, clip); },
         "picture size (default 320x240)")
      ->type_name("WxH");
  app.add_option_function<std::string>(
         "--rate", [&clip](const std::string& v) { clip.Rate = ParseRatio(v, "--rate", '/'); },
         "frame rate, N or N/D (default 25)")
      ->type_name("FPS");
  app.add_option("--duration", clip.Duration, "video length in seconds (default 2)")
      ->type_name("SEC")
      ->check(seconds);
  // When given, this takes precedence over --duration in VideoFrames, whichever comes first on the
  // command line.
  app.add_option("--frames", clip.Frames, "video length in frames (instead of --duration)")
      ->type_name("N")
      ->check(positive);
  app.add_option("--gop", clip.Gop, "key frame interval (default 25)")
      ->type_name("N")
      ->check(positive);
  app.add_option("--bframes", clip.Bframes, "B-frames between reference frames (default 0)")
      ->type_name("N")
      ->check(nonNegative);
  app.add_option("--pix-fmt", clip.PixelFormat,
                 "pixel format (default yuv420p; yuvj420p for mjpeg, rgb24 for png)")
      ->type_name("NAME");
  app.add_flag("--interlaced", clip.Interlaced,
               "interlaced-flagged, top field first; the box moves between fields");
  app.add_option("--rotate", clip.Rotate,
                 "display rotation tag, clockwise; MP4/MOV also get a display matrix")
      ->check(nonNegative)
      ->type_name("DEG");
  app.add_option("--threads", clip.Threads,
                 "encoder threads (default 1; the same N gives the same bytes)")
      ->type_name("N")
      ->check(positive);
  // Each --audio takes a single value, so a following OUTPUT is not swallowed as another track,
  // and TakeAll hands over the values of all repetitions together. Their order becomes the order
  // of Audio.
  app.add_option_function<std::vector<std::string>>(
         "--audio",
         [&clip](const std::vector<std::string>& tracks) {
           for (const std::string& track : tracks) clip.Audio.push_back(ParseAudio(track));
         },
         "an audio stream: aac, ac3, mp2, mp3, opus, wmav2 or pcm (default 48000:2); repeat for "
         "several streams")
      ->type_name("CODEC[:RATE[:CH]]")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--audio-duration", clip.AudioDuration,
                 "audio length (default: as long as the video)")
      ->check(seconds)
      ->type_name("SEC");
  app.add_flag("--cover", clip.Cover, "attach picture 0 as a cover (audio-only MP3 or MP4)");
  app.add_option("--dvdsub", clip.DvdSubtitles, "a DVD (bitmap) subtitle stream with N cues")
      ->type_name("N")
      ->check(positive);
  app.add_option("--textsub", clip.TextSubtitles, "a text subtitle stream with N cues (MKV, WebM)")
      ->type_name("N")
      ->check(positive);
  app.add_flag("--faststart", clip.FastStart, "MP4/MOV: write the index first");
  app.add_flag("--broken-edit-list", clip.BrokenEditList,
               "MP4/MOV: every edit list claims 0xffffffff entries, as in damaged camera files");
  // Kept in a variable so that --sparse can exclude it: both set the same Timing field, and one
  // would otherwise silently overwrite the other.
  CLI::Option* vfr = app.add_flag_callback(
      "--vfr", [&clip] { clip.Timing = tmVariable; },
      "variable frame rate: picture durations 40,40,40,120,20,200 ms, repeating (--rate is "
      "unused)");
  app.add_flag_callback(
         "--sparse", [&clip] { clip.Timing = tmSparse; },
         "pictures far apart: durations 400,440,480,440 ms, repeating (68 pictures in 29.92 s)")
      ->excludes(vfr);
  app.add_flag("--hairlines", clip.Hairlines,
               "1-pixel black and white lines across the moving box, rows box top + 2, 5, 8, 11 "
               "(see README)");
  app.add_option(
         "--noise", clip.Noise,
         "camera-like noise outside the code bands, its standard deviation in 8-bit steps, 0-64 "
         "(6: 24 Mbit/s in 1080p H.264)")
      ->type_name("LEVEL")
      ->check(toolcli::Unnamed(CLI::Range(0, kMaxNoise)));
  app.add_option("--start-time", clip.StartTime,
                 "the first picture's exact time: every stream starts this much later (AVI: drop "
                 "frames, and "
                 "silence before the sound; default 0)")
      ->type_name("SEC")
      ->check(nonNegative);
  app.add_option_function<std::string>(
         "--sar", [&clip](const std::string& v) { clip.SampleAspect = ParseSampleAspect(v); },
         "sample (pixel) aspect ratio written to the stream and container (default 1:1)")
      ->type_name("N:D");
}

}  // namespace

// An explicit number of frames wins; a timing pattern counts the pictures that Duration calls for;
// a constant rate rounds to the nearest number.
int TClipOptions::VideoFrames() const {
  if (Frames > 0) return Frames;
  if (Timing != tmConstant) return static_cast<int>(PatternPictures(Timing, Duration));
  // 2 s at 25 give 50 and 10 s at 30000/1001 give 299.7, so 300. The maximum keeps a very short
  // clip from having no picture: 0.001 s gives 0.025, which rounds to 0.
  return std::max(1, static_cast<int>(std::lround(Duration * av_q2d(Rate))));
}

// Averages over one cycle of the pattern, as the time of the picture after the last one in the
// cycle is the cycle's length.
AVRational TClipOptions::MeanRate() const {
  if (Timing == tmConstant) return Rate;
  const auto pictures = static_cast<int64_t>(PatternDurationsMs(Timing).size());
  AVRational mean{};
  // The factor 1000 turns pictures per millisecond into pictures per second. With the --vfr
  // durations from the help, 6 pictures take 460 ms, so 6000/460 is reduced to 300/23, about
  // 13.04.
  av_reduce(&mean.num, &mean.den, pictures * 1000, PictureTimeMs(Timing, pictures), INT32_MAX);
  return mean;
}

// Counted from the first picture, without StartTime; a caller that needs the time in the file adds
// it. With n = VideoFrames() this is the end of the last picture.
double TClipOptions::PictureTime(int64_t n) const {
  if (Timing == tmConstant) return n / av_q2d(Rate);
  return PictureTimeMs(Timing, n) / 1000.0;
}

double TClipOptions::PictureDuration(int64_t n) const {
  if (Timing == tmConstant) return 1 / av_q2d(Rate);
  return PictureDurationMs(Timing, n) / 1000.0;
}

// Samples per channel, in this order of choice: the given audio length, the end of the last
// picture, or Duration when there is no video.
int64_t TClipOptions::AudioSamples(const TAudioTrack& track) const {
  const double seconds =
      AudioDuration > 0 ? AudioDuration : (HasVideo() ? PictureTime(VideoFrames()) : Duration);
  // Using the pictures' real end keeps sound and video equally long after rounding: 300 pictures
  // at 30000/1001 last 10.01 s, which at 48000 Hz gives 480480 samples and not 480000.
  return std::llround(seconds * track.Rate);
}

// Answers an exit code when the program should end at once, and nullopt when command is filled in
// and can be run. The options are checked one by one during the parse, and their combinations
// after it.
std::optional<int> ParseCommand(int argc, char** argv, TCommand& command) {
  toolcli::TToolCommandLine line("kvx-mkclip", kSynopsis, kDescription);
  CLI::App& app = line.App();
  app.footer(kClosing);
  AddClipOptions(app, command.Clip);
  std::string output;
  std::string demo;
  app.add_option("OUTPUT", output, "the file to write");
  app.add_flag(
      "--describe", command.Describe,
      "print the clip's manifest line (streams, and with --vfr/--sparse every picture's time)");
  CLI::Option* standardSet =
      app.add_option("--standard-set", command.Directory,
                     "write the standard set and DIR/manifest.txt (nothing when up to date)")
          ->type_name("DIR");
  // Shares the Directory field with --standard-set, which works because the check of the modes
  // below lets only one of them through.
  CLI::Option* damagedSet =
      app.add_option("--damaged-set", command.Directory,
                     "write the damaged set and DIR/damaged.txt from the standard set in --from")
          ->type_name("DIR");
  app.add_option("--from", command.SourceDirectory, "the standard set that --damaged-set damages")
      ->type_name("DIR");
  CLI::Option* demoClip =
      app.add_option("--demo", demo,
                     "the demo's default clip: 10 s, 1280x720, 25 fps, H.264 + AAC stereo")
          ->type_name("FILE");
  CLI::Option* truncate = app.add_option("--truncate", command.Damage.Source,
                                         "write the first --bytes of SRC (default: half of it)")
                              ->type_name("SRC");
  bool emptyFile = false;
  bool randomFile = false;
  CLI::Option* empty = app.add_flag("--empty", emptyFile, "write a zero-byte file");
  CLI::Option* random =
      app.add_flag("--random", randomFile, "write --bytes random bytes (default 65536)");
  app.add_option("--bytes", command.Damage.Bytes, "size for --truncate and --random")
      ->type_name("N")
      ->check(toolcli::Unnamed(CLI::NonNegativeNumber));
  app.add_option("--seed", command.Damage.Seed, "seed for --random (default 1)")->type_name("S");
  // Ends here whenever the parser has an exit code to give, so the checks below see only a command
  // line that was parsed in full.
  if (const auto exitCode = line.Parse(argc, argv)) return exitCode;

  const std::vector<CLI::Option*> modes{standardSet, damagedSet, demoClip, truncate, empty, random};
  // For errors that only show once all options are known: prints the message with the usage line
  // and answers the usage exit code.
  const auto fail = [&line](const std::string& message) {
    std::fprintf(stderr, "kvx-mkclip: %s\n%s\n", message.c_str(), line.UsageLine().c_str());
    return toolcli::kExitUsage;
  };
  // Counts the modes that were given. None is fine and means an ordinary clip; two or more would
  // fight over Kind and the shared fields.
  if (std::count_if(modes.begin(), modes.end(),
                    [](const CLI::Option* mode) { return mode->count() > 0; }) > 1)
    return fail(
        "--standard-set, --damaged-set, --demo, --truncate, --empty and --random exclude each "
        "other");
  command.Kind = TCommand::ckClip;
  if (*standardSet) command.Kind = TCommand::ckStandardSet;
  if (*damagedSet) {
    if (command.SourceDirectory.empty())
      return fail("--damaged-set needs --from DIR, the standard set");
    command.Kind = TCommand::ckDamagedSet;
  }
  if (*demoClip) {
    command.Kind = TCommand::ckDemo;
    // Replaces the whole Clip, so clip options given next to --demo have no effect. Describe is a
    // field of command and survives.
    command.Clip = DemoClip(demo);
  }
  if (*truncate || *empty || *random) {
    command.Kind = TCommand::ckDamage;
    // At least one of the three was given, and the modes exclude each other, so the last branch
    // can only mean --random.
    command.Damage.Kind = *truncate ? TDamageOptions::dmTruncate
                          : *empty  ? TDamageOptions::dmEmpty
                                    : TDamageOptions::dmRandom;
  }
  // The sets and the demo take their path as the value of their own option; only clips and damaged
  // files use the OUTPUT argument. A stray OUTPUT is refused rather than ignored.
  const bool needsOutput = command.Kind == TCommand::ckClip || command.Kind == TCommand::ckDamage;
  if (needsOutput && output.empty()) return fail("no output file given (see --help)");
  if (!needsOutput && !output.empty()) return fail("unexpected argument " + output);
  // The demo's output is already set by DemoClip, and assigning the empty argument would erase it.
  // The damage modes have their path in Clip.Output as well.
  if (command.Kind != TCommand::ckDemo) command.Clip.Output = output;
  return std::nullopt;
}

// Starts from the defaults of TClipOptions, so codec, rate and pixel format follow them if they
// change. Audio gets one track with the default settings.
TClipOptions DemoClip(const std::string& output) {
  TClipOptions clip;
  clip.Output = output;
  clip.Width = kDemoWidth;
  clip.Height = kDemoHeight;
  clip.Duration = kDemoSeconds;
  clip.Gop = kDemoGop;
  clip.Bframes = kDemoBFrames;
  clip.Audio = {TAudioTrack{}};
  clip.FastStart = true;
  return clip;
}

}  // namespace mkclip
