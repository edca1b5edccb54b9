// kvx-decode FILE [--vf CHAIN] [--af CHAIN] [--no-filters] [--seek SECONDS] [--frames] [--bench]
//
// Runs a file through the player core without display or audio device and prints one line per
// opened stream: its frame count, first and last pts, the serials its frames carried and the
// format out of the graphs (with --seek also the frames after the seek). --frames adds a line per
// video frame with the frame number read back from the picture; --bench times the core against
// the bare decode loop over the same file and ends with "ratio=CORE_FPS/BARE_FPS".
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "ffruntime/FFLoad.h"
#include "ffruntime/FFLog.h"
#include "ffruntime/SDLLoader.h"
#include "player/ROZorada.h"
#include "tools/decode/BareRun.h"
#include "tools/decode/CoreRun.h"

namespace {

constexpr int kBenchRounds = 5;
constexpr int kUsageError = 2;

struct TCommand {
  TDecodeOptions Decode;
  bool Bench = false;
};

const char* kUsage =
    "usage: kvx-decode FILE [--vf CHAIN] [--af CHAIN] [--no-filters] [--seek SECONDS] [--frames] "
    "[--bench]\n";

TCommand ParseCommand(int argc, char** argv) {
  TCommand command;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--vf")
      command.Decode.VideoFilters = value();
    else if (arg == "--af")
      command.Decode.AudioFilters = value();
    else if (arg == "--no-filters")
      command.Decode.NoFilters = true;
    else if (arg == "--frames")
      command.Decode.ReadFrameCodes = true;
    else if (arg == "--bench")
      command.Bench = true;
    else if (arg == "--seek") {
      const std::string text = value();
      char* end = nullptr;
      command.Decode.SeekSeconds = std::strtod(text.c_str(), &end);
      if (end == text.c_str() || *end || !std::isfinite(command.Decode.SeekSeconds) ||
          command.Decode.SeekSeconds < 0)
        throw std::invalid_argument("--seek needs a number of seconds, not \"" + text + "\"");
    } else if (!arg.empty() && arg[0] == '-')
      throw std::invalid_argument("unknown option " + arg);
    else if (command.Decode.File.empty())
      command.Decode.File = arg;
    else
      throw std::invalid_argument("only one file, please: " + arg);
  }
  if (command.Decode.File.empty()) throw std::invalid_argument("no file given");
  return command;
}

const char* TypeName(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      return "video";
    case AVMEDIA_TYPE_AUDIO:
      return "audio";
    default:
      return "subtitle";
  }
}

std::string SerialList(const TStreamReport& stream) {
  std::string text;
  int last = -1;
  for (const TFrameRecord& frame : stream.Frames) {
    if (frame.Serial == last) continue;
    if (!text.empty()) text += ",";
    text += std::to_string(frame.Serial);
    last = frame.Serial;
  }
  return text;
}

void PrintFrames(const TStreamReport& stream) {
  if (stream.Type != AVMEDIA_TYPE_VIDEO) return;
  for (const TFrameRecord& frame : stream.Frames)
    std::printf("frame stream=%d serial=%d pts=%.6f code=%lld\n", stream.Index, frame.Serial, frame.Pts,
                static_cast<long long>(frame.Code));
}

void PrintStream(const TStreamReport& stream, bool seek) {
  const double first = stream.Frames.empty() ? NAN : stream.Frames.front().Pts;
  const double last = stream.Frames.empty() ? NAN : stream.Frames.back().Pts;
  std::printf("stream=%d type=%s frames=%zu first_pts=%.6f last_pts=%.6f serials=%s format=%s",
              stream.Index, TypeName(stream.Type), stream.Frames.size(), first, last,
              SerialList(stream).c_str(), stream.Format.c_str());
  if (seek) {
    size_t after = 0;
    double firstAfter = NAN;
    for (const TFrameRecord& frame : stream.Frames)
      if (frame.Serial == stream.SeekSerial && after++ == 0) firstAfter = frame.Pts;
    std::printf(" frames_after_seek=%zu first_pts_after_seek=%.6f", after, firstAfter);
  }
  std::printf("\n");
}

int64_t VideoFrames(const TCoreResult& result) {
  for (const TStreamReport& stream : result.Streams)
    if (stream.Type == AVMEDIA_TYPE_VIDEO) return static_cast<int64_t>(stream.Frames.size());
  return 0;
}

// Alternates core and bare runs over the video stream and keeps the best of each.
int Bench(TCustomPlayer& player, const TCommand& command) {
  TDecodeOptions options = command.Decode;
  options.VideoOnly = true;
  options.SeekSeconds = -1;
  options.ReadFrameCodes = false;
  double coreFps = 0, bareFps = 0;
  for (int round = 0; round < kBenchRounds; round++) {
    const TBareResult bare = RunBareDecode(options.File);
    const TCoreResult core = RunCore(player, options);
    if (bare.Error < 0 || core.Error < 0 || bare.Frames == 0) {
      std::fprintf(stderr, "kvx-decode: the benchmark cannot decode %s\n", options.File.c_str());
      return EXIT_FAILURE;
    }
    bareFps = std::max(bareFps, bare.Frames / bare.Seconds);
    coreFps = std::max(coreFps, VideoFrames(core) / core.Seconds);
  }
  std::printf("bench core_fps=%.1f bare_fps=%.1f\n", coreFps, bareFps);
  std::printf("ratio=%.3f\n", coreFps / bareFps);
  return EXIT_SUCCESS;
}

int Run(const TCommand& command) {
  TROZorada player;
  if (!player.LoadLibraries(L"", true)) {
    std::fprintf(stderr, "kvx-decode: %s\n", player.LastError().c_str());
    return EXIT_FAILURE;
  }
  const TCoreResult result = RunCore(player, command.Decode);
  if (result.Error < 0) {
    std::fprintf(stderr, "kvx-decode: %s\n", result.Message.c_str());
    return EXIT_FAILURE;
  }
  if (command.Decode.ReadFrameCodes)
    for (const TStreamReport& stream : result.Streams) PrintFrames(stream);
  for (const TStreamReport& stream : result.Streams) PrintStream(stream, command.Decode.SeekSeconds >= 0);
  std::fflush(stdout);
  return command.Bench ? Bench(player, command) : EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  TCommand command;
  try {
    command = ParseCommand(argc, argv);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "kvx-decode: %s\n%s", e.what(), kUsage);
    return kUsageError;
  }
  InitializeFFLog();
  InitializeSDLLoader();
  InitializeFFLoad();
  const int status = Run(command);
  FinalizeFFLoad();
  FinalizeSDLLoader();
  FinalizeFFLog();
  return status;
}
