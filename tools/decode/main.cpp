// kvx-decode FILE [--vf CHAIN] [--af CHAIN] [--no-filters] [--seek SECONDS] [--frames] [--bench]
//
// Runs a file through the player core without display or audio device and prints one line per
// opened stream: its frame count, first and last pts, the serials its frames carried and the
// format out of the graphs (with --seek also the frames after the seek). --frames adds a line per
// video frame with the frame number read back from the picture; --bench times the core against
// the bare decode loop over the same file and ends with "ratio=CORE_FPS/BARE_FPS".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ffruntime/FFLoad.h"
#include "ffruntime/FFLog.h"
#include "ffruntime/SDLLoader.h"
#include "player/ROZorada.h"
#include "tools/common/ToolCommandLine.h"
#include "tools/decode/BareRun.h"
#include "tools/decode/CoreRun.h"

namespace {

// Each round decodes the file twice, once bare and once through the core, so raising this
// lengthens the benchmark by two decodes per round.
constexpr int kBenchRounds = 5;

struct TCommand {
  TDecodeOptions Decode;
  bool Bench = false;
};

// Whatever is neither video nor audio falls into the default and is printed as a subtitle,
// including AVMEDIA_TYPE_UNKNOWN.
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

// Collapses runs of equal serials in frame order instead of collecting a set: 1,1,2,2 gives "1,2",
// while 1,2,1 stays "1,2,1", so a frame that arrives under an old serial shows up. Empty when the
// stream has no frames.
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
    std::printf("frame stream=%d serial=%d pts=%.6f code=%lld\n", stream.Index, frame.Serial,
                frame.Pts, static_cast<long long>(frame.Code));
}

void PrintStream(const TStreamReport& stream, bool seek) {
  // A stream without frames still gets its line, with NAN in both pts fields, so the fields stay
  // the same for every stream.
  const double first = stream.Frames.empty() ? NAN : stream.Frames.front().Pts;
  const double last = stream.Frames.empty() ? NAN : stream.Frames.back().Pts;
  std::printf("stream=%d type=%s frames=%zu first_pts=%.6f last_pts=%.6f serials=%s format=%s",
              stream.Index, TypeName(stream.Type), stream.Frames.size(), first, last,
              SerialList(stream).c_str(), stream.Format.c_str());
  if (seek) {
    size_t after = 0;
    double firstAfter = NAN;
    // The serial test short-circuits, so the counter advances only on frames of the seek's serial,
    // and only the first of them sets the pts. Serials 1,1,2,2,2 with SeekSerial 2 give a count of
    // 3 and the third frame's pts.
    for (const TFrameRecord& frame : stream.Frames)
      if (frame.Serial == stream.SeekSerial && after++ == 0) firstAfter = frame.Pts;
    std::printf(" frames_after_seek=%zu first_pts_after_seek=%.6f", after, firstAfter);
  }
  std::printf("\n");
}

// Counts the first video stream only; 0 when there is none.
int64_t VideoFrames(const TCoreResult& result) {
  for (const TStreamReport& stream : result.Streams)
    if (stream.Type == AVMEDIA_TYPE_VIDEO) return static_cast<int64_t>(stream.Frames.size());
  return 0;
}

// Alternates core and bare runs over the video stream and keeps the best of each.
int Bench(TCustomPlayer& player, const TCommand& command) {
  // Works on a copy: the filter settings carry over from the command line, while the seek and the
  // code reading are switched off because they would add work that the bare loop is not asked to
  // do.
  TDecodeOptions options = command.Decode;
  options.VideoOnly = true;
  options.SeekSeconds = -1;
  options.ReadFrameCodes = false;
  double coreFps = 0, bareFps = 0;
  for (int round = 0; round < kBenchRounds; round++) {
    const TBareResult bare = RunBareDecode(options.File);
    const TCoreResult core = RunCore(player, options);
    // The check for zero bare frames also keeps bareFps above zero for the division in the ratio.
    if (bare.Error < 0 || core.Error < 0 || bare.Frames == 0) {
      std::fprintf(stderr, "kvx-decode: the benchmark cannot decode %s\n", options.File.c_str());
      return EXIT_FAILURE;
    }
    bareFps = std::max(bareFps, bare.Frames / bare.Seconds);
    coreFps = std::max(coreFps, VideoFrames(core) / core.Seconds);
  }
  // The two maxima may come from different rounds. Best rates of 240 for the core and 300 for the
  // bare loop print ratio=0.800.
  std::printf("bench core_fps=%.1f bare_fps=%.1f\n", coreFps, bareFps);
  std::printf("ratio=%.3f\n", coreFps / bareFps);
  return EXIT_SUCCESS;
}

// The player lives only inside this function, so it is destroyed before main finalizes the
// loaders. Its libraries must be loaded before RunCore.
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
  for (const TStreamReport& stream : result.Streams)
    PrintStream(stream, command.Decode.SeekSeconds >= 0);
  // Pushes the report out before anything goes to stderr and before the long benchmark starts.
  std::fflush(stdout);
  // all_of is true for an empty list, so a run that opened no stream fails here too; one stream
  // with a frame is enough to pass.
  if (std::all_of(result.Streams.begin(), result.Streams.end(),
                  [](const TStreamReport& s) { return s.Frames.empty(); })) {
    std::fprintf(stderr, "kvx-decode: nothing was decoded from %s\n", command.Decode.File.c_str());
    return EXIT_FAILURE;
  }
  return command.Bench ? Bench(player, command) : EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  // The options below bind to these fields by reference, and Parse writes into them, so the
  // command must outlive the parsing.
  TCommand command;
  toolcli::TToolCommandLine line(
      "kvx-decode",
      "FILE [--vf CHAIN] [--af CHAIN] [--no-filters] [--seek SECONDS] [--frames] [--bench]",
      "Runs a file through the player core without display or sound and prints one line per "
      "stream.");
  CLI::App& app = line.App();
  app.add_option("FILE", command.Decode.File, "the file to decode")->required();
  app.add_option("--vf", command.Decode.VideoFilters, "the video filter chain")->type_name("CHAIN");
  app.add_option("--af", command.Decode.AudioFilters, "the audio filter chain")->type_name("CHAIN");
  app.add_flag("--no-filters", command.Decode.NoFilters,
               "no filter graphs: the decoders' own frames");
  // Without the option the field keeps its negative default, which means no seek; zero counts as a
  // seek in Run.
  app.add_option("--seek", command.Decode.SeekSeconds,
                 "seek there once the first second is decoded")
      ->check(toolcli::SecondsValidator(0))
      ->type_name("SECONDS");
  app.add_flag("--frames", command.Decode.ReadFrameCodes,
               "a line per picture with the frame number read from it");
  app.add_flag("--bench", command.Bench,
               "then time the core against a bare decode loop, ending with ratio=");
  // A returned exit code ends the program before anything is initialized, so nothing needs
  // finalizing on this path.
  if (const auto exitCode = line.Parse(argc, argv)) return *exitCode;
  InitializeFFLog();
  InitializeSDLLoader();
  InitializeFFLoad();
  const int status = Run(command);
  // Finalizing runs in reverse order of initializing. Run reports failure through its status, so
  // these calls are reached then as well.
  FinalizeFFLoad();
  FinalizeSDLLoader();
  FinalizeFFLog();
  return status;
}
