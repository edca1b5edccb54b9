// kvx-play's command line, on the tools' common command-line style; see PlayOptions.h.
#include "tools/play/PlayOptions.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "rtl/SysUtils.h"
#include "tools/common/ToolCommandLine.h"

namespace play {
namespace {

// Turns kvx-play's command line, and the commands given with --at, into typed options. The work
// goes in two passes: while CLI11 reads the line, validators check the texts and keep only their
// error messages; afterwards ParsePlayCommandLine converts the saved texts with the small parsers
// below and fills in the options. A parser returns false for a bad text, and its outputs count
// only when it returns true.
constexpr int kMaxWindowSide = 16383;  // the largest video mode the player sets
// X11 ids are 32-bit, while unsigned long may have 64, so the limit has to be tested.
constexpr unsigned long kMaxWindowId = 0xFFFFFFFFul;

const char* const kDescription =
    "Plays FILE with the player component, in its own X11 window, in an existing window or\n"
    "without display. On a terminal a status line shows the position; Ctrl-C stops playback and\n"
    "ends with 0; a failed open ends with 1, a wrong command line with 2.\n"
    "\n"
    "Keys in the window:\n"
    "  space       pause / resume            Left Right  seek back / forward 5 s\n"
    "  Up Down     speed x2 / x0.5           . ,         one picture forward / back (pausing first)\n"
    "  s           snapshot (FILE-m.ss.mmm.bmp in the current folder)\n"
    "  m           mute / unmute             q Esc       quit\n"
    "\n"
    "Commands of --at T:COMMAND (T: wall seconds after the file opened): pause, resume,\n"
    "seek=SECONDS, goto=SECONDS (exactly that picture), step, back (one picture), speed=X,\n"
    "volume=0..128, mute, unmute, snapshot=FILE.bmp, resize=WxH, open=FILE (play another file\n"
    "instead), quit.\n"
    "With --events every notification and command is one line on stdout, e.g.\n"
    "  event=position wall=1.040 us=1000000\n"
    "and the last line is event=summary with the pictures shown and dropped and the CPU time.";

// "WxH" with both sides from 1 to kMaxWindowSide.
bool ParseSize(const std::string& text, int* width, int* height) {
  // Split at the first x: "640x480" gives 640 and 480, while "0x10" gives 0 and 10 and is refused
  // for the 0.
  const auto x = text.find('x');
  if (x == std::string::npos) return false;
  const auto w = rtl::TryStrToInt64(text.substr(0, x));
  const auto h = rtl::TryStrToInt64(text.substr(x + 1));
  // The range is tested on the 64-bit values, so 4294967297 is refused here instead of becoming 1
  // in the narrower int.
  if (!w || !h || *w < 1 || *h < 1 || *w > kMaxWindowSide || *h > kMaxWindowSide) return false;
  *width = static_cast<int>(*w);
  *height = static_cast<int>(*h);
  return true;
}

// A finite number from low to high, the whole text.
bool ParseNumber(const std::string& text, double low, double high, double* value) {
  // strtod reads nothing from an empty text and leaves end at its terminator, which would look
  // like a good 0.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but doesn't clear it on success.
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // A leftover character refuses "1.5x". strtod also takes "inf" and "nan", and nan would slip
  // through both comparisons, hence isfinite.
  if (*end || errno == ERANGE || !std::isfinite(v) || v < low || v > high) return false;
  *value = v;
  return true;
}

// Seconds as microseconds, checked as every seconds option of the tools is.
bool ParseSeconds(const std::string& text, int64_t* microseconds, std::string* error) {
  // A CLI11 validator may change the text it is given, so it works on a copy.
  std::string copy = text;
  if (std::string problem = toolcli::SecondsValidator(0)(copy); !problem.empty()) {
    *error = problem;
    return false;
  }
  // The validator has accepted the text, so strtod's result is used without further checks; what
  // can still fail is fitting the time into microseconds.
  const auto us = rtl::SecondsToMicroseconds(std::strtod(text.c_str(), nullptr));
  if (!us) {
    *error = "\"" + text + "\" is too long a time";
    return false;
  }
  *microseconds = *us;
  return true;
}

bool ParseWindowId(const std::string& text, unsigned long* id) {
  // strtoul accepts a sign and would turn "-1" into the largest unsigned value.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);  // decimal or 0x...
  // 0 is X11's None, so it can't name a window.
  if (*end || errno == ERANGE || value == 0 || value > kMaxWindowId) return false;
  *id = value;
  return true;
}

// A CLI11 check from a parser that answers an error text (empty when the value is good).
template <typename TParse>
CLI::Validator Check(TParse parse) {
  // The empty description adds nothing to the option's help line; CLI11 takes a non-empty answer
  // as failure.
  return CLI::Validator([parse](std::string& text) { return parse(text); }, "");
}

// "T:COMMAND" into a timed command.
bool ParseTimedCommand(const std::string& text, TTimedCommand* timed, std::string* error) {
  // Only the first colon splits, so the command may hold more: "2:open=a:b.mkv" is open=a:b.mkv at
  // 2 s.
  const auto colon = text.find(':');
  if (colon == std::string::npos) {
    *error = "\"" + text + "\" is not T:COMMAND";
    return false;
  }
  return ParseSeconds(text.substr(0, colon), &timed->AtMicroseconds, error) &&
         ParsePlayCommand(text.substr(colon + 1), &timed->Command, error);
}

}  // namespace

// Splits "word=value", looks the word up and parses the value as its kind needs. Kind and Text are
// set before the value is checked, so on false the command may be half filled and must not be
// used.
bool ParsePlayCommand(const std::string& text, TPlayCommand* command, std::string* error) {
  static const std::map<std::string, TCommandKind> kWords{
      {"pause", TCommandKind::Pause},  {"resume", TCommandKind::Resume},
      {"mute", TCommandKind::Mute},    {"unmute", TCommandKind::Unmute},
      {"quit", TCommandKind::Quit},    {"seek", TCommandKind::Seek},
      {"goto", TCommandKind::Goto},    {"step", TCommandKind::Step},
      {"back", TCommandKind::Back},
      {"speed", TCommandKind::Speed},  {"volume", TCommandKind::Volume},
      {"snapshot", TCommandKind::Snapshot}, {"resize", TCommandKind::Resize},
      {"open", TCommandKind::Open}};
  // At the first =, so "snapshot=a=b.bmp" names the file a=b.bmp. Without one, npos makes substr
  // return the whole text as the word.
  const auto equals = text.find('=');
  const std::string word = text.substr(0, equals);
  const std::string value = equals == std::string::npos ? std::string() : text.substr(equals + 1);
  const auto found = kWords.find(word);
  // A new kind with a value has to be added here as well as in the switch below, or its value is
  // refused.
  const bool takesValue = found != kWords.end() &&
                          (found->second == TCommandKind::Seek || found->second == TCommandKind::Goto ||
                           found->second == TCommandKind::Speed ||
                           found->second == TCommandKind::Volume ||
                           found->second == TCommandKind::Snapshot || found->second == TCommandKind::Resize ||
                           found->second == TCommandKind::Open);
  // Refuses a missing value ("seek") as well as a needless one ("pause=1"). "open=" gets past this
  // test and fails below, where the error can say what is needed.
  if (found == kWords.end() || takesValue != (equals != std::string::npos)) {
    *error = "unknown command \"" + text + "\"";
    return false;
  }
  command->Kind = found->second;
  command->Text = text;
  double number = 0;
  switch (command->Kind) {
    case TCommandKind::Seek:
    case TCommandKind::Goto:
      return ParseSeconds(value, &command->Microseconds, error);
    case TCommandKind::Speed:
      // The error text spells out the limits, as do the help and the error of --speed, so a change
      // of kMinSpeed or kMaxSpeed has to reach them too.
      if (ParseNumber(value, kMinSpeed, kMaxSpeed, &command->Speed)) return true;
      *error = "speed needs a number from 0.1 to 16, not \"" + value + "\"";
      return false;
    case TCommandKind::Volume:
      // Read as a number and then tested for being whole: "64.5" fails, while "64.0" and "1e2"
      // give 64 and 100.
      if (ParseNumber(value, 0, kMaxAudioVolume, &number) && number == std::floor(number)) {
        command->Volume = static_cast<int>(number);
        return true;
      }
      *error = "volume needs a whole number from 0 to 128, not \"" + value + "\"";
      return false;
    case TCommandKind::Snapshot:
    case TCommandKind::Open:
      if (!value.empty()) {
        command->File = value;
        return true;
      }
      *error = word + " needs a file name";
      return false;
    case TCommandKind::Resize:
      if (ParseSize(value, &command->Width, &command->Height)) return true;
      *error = "resize needs WxH with sides from 1 to 16383, not \"" + value + "\"";
      return false;
    default:
      return true;
  }
}

// Returns an exit code when the program should end at once, and nullopt when it should go on with
// the filled options. Values that weren't given on the line stay as the caller passed them in.
std::optional<int> ParsePlayCommandLine(int argc, char** argv, TPlayOptions* options) {
  toolcli::TToolCommandLine line("kvx-play", "FILE [options] (--soak: FILE...)", kDescription);
  CLI::App& app = line.App();
  // Raw texts for the second pass; an empty one means that the option wasn't given.
  std::string window, windowId, start, speed, seconds, driver, sync;
  std::vector<std::string> at;
  bool noDisplayFlag = false;
  std::vector<std::string> files;
  app.add_option("FILE", files, "the file to play (with --soak: the files the sessions pick from)")->required();
  auto* windowOption =
      app.add_option("--window", window, "the size of kvx-play's own window (default 640x480)")
          ->type_name("WxH")
          ->check(Check([](const std::string& text) -> std::string {
            int w, h;
            return ParseSize(text, &w, &h) ? "" : "needs WxH with sides from 1 to 16383, not \"" + text + "\"";
          }));
  auto* windowIdOption =
      app.add_option("--window-id", windowId, "play in this existing X11 window (decimal or 0x...)")
          ->type_name("ID")
          ->check(Check([](const std::string& text) -> std::string {
            unsigned long id;
            return ParseWindowId(text, &id) ? "" : "needs an X11 window id, not \"" + text + "\"";
          }));
  auto* noDisplay = app.add_flag("--no-display", noDisplayFlag, "play without any window");
  noDisplay->excludes(windowOption)->excludes(windowIdOption);
  // With the exclusions above, at most one of --window, --window-id and --no-display can be given.
  windowOption->excludes(windowIdOption);
  app.add_flag("--paused", options->Paused, "open paused: show the first picture and wait");
  app.add_option("--start", start, "start there")->type_name("SECONDS")->check(toolcli::SecondsValidator(0));
  app.add_option("--speed", speed, "playback speed, the pitch kept (0.1 to 16, default 1)")
      ->type_name("X")
      ->check(Check([](const std::string& text) -> std::string {
        double v;
        return ParseNumber(text, kMinSpeed, kMaxSpeed, &v) ? "" : "needs a number from 0.1 to 16, not \"" + text + "\"";
      }));
  app.add_option("--vf", options->VideoFilters, "a video filter chain")->type_name("CHAIN");
  auto* driverOption =
      app.add_option("--audio-driver", driver, "SDL's audio driver: default, pulse, alsa, dummy or disk")
          ->type_name("NAME")
          ->check(toolcli::Unnamed(CLI::IsMember({"default", "pulse", "alsa", "dummy", "disk"})));
  app.add_option("--audio-file", options->AudioFile, "the disk driver's output (implies --audio-driver disk)")
      ->type_name("PATH");
  auto* noAudio = app.add_flag("--no-audio", options->NoAudio, "play no sound");
  noAudio->excludes(driverOption);
  app.add_flag("--no-video", options->NoVideo, "show no pictures");
  app.add_option("--sync", sync, "the clock that leads: audio (default), video or external")
      ->type_name("CLOCK")
      ->check(toolcli::Unnamed(CLI::IsMember({"audio", "video", "external"})));
  app.add_option("--seconds", seconds, "quit after N seconds of wall time (default: play to the end)")
      ->type_name("N")
      ->check(toolcli::SecondsValidator(0));
  app.add_option("--at", at, "give COMMAND T wall seconds after the file opened (repeatable)")
      ->type_name("T:COMMAND")
      ->take_all()
      ->check(Check([](const std::string& text) {
        // Parsed in full to catch errors while the line is read; the result is dropped and built
        // again below.
        TTimedCommand timed;
        std::string error;
        return ParseTimedCommand(text, &timed, &error) ? std::string() : error;
      }));
  app.add_flag("--events", options->Events, "print notifications and commands as lines on stdout");
  std::string logLevel;
  app.add_option("--log-level", logLevel,
                 "show the player's and FFmpeg's log lines up to LEVEL on stderr: error, warning, info, "
                 "verbose or debug")
      ->type_name("LEVEL")
      ->check(toolcli::Unnamed(CLI::IsMember({"error", "warning", "info", "verbose", "debug"})));
  std::string soak;
  app.add_option("--soak", soak, "soak: random sessions with random commands on the FILEs for SECONDS")
      ->type_name("SECONDS")
      ->check(toolcli::SecondsValidator(0));
  app.add_option("--seed", options->Seed, "the soak's random seed (default 1)")->type_name("N");
  // Parse fills the fields that options are bound to directly; the local texts are converted
  // further down.
  if (const auto exitCode = line.Parse(argc, argv)) return exitCode;
  if (files.size() > 1 && soak.empty()) {
    std::fprintf(stderr, "kvx-play: more than one FILE needs --soak\n%s\n", line.UsageLine().c_str());
    return toolcli::kExitUsage;
  }
  options->File = files.front();
  options->SoakFiles = files;

  // The status line needs a terminal and would mix with the event lines on stdout; soak runs go
  // without it.
  options->StatusLine = isatty(STDOUT_FILENO) && !options->Events && soak.empty();
  // Every value has been checked above; here they only take their form.
  std::string ignored;
  if (!window.empty()) ParseSize(window, &options->WindowWidth, &options->WindowHeight);
  if (!windowId.empty()) {
    options->Window = TWindowKind::Existing;
    ParseWindowId(windowId, &options->WindowId);
  }
  if (noDisplayFlag) options->Window = TWindowKind::None;
  if (!start.empty()) {
    int64_t us = 0;
    ParseSeconds(start, &us, &ignored);
    options->StartMicroseconds = us;
  }
  if (!speed.empty()) ParseNumber(speed, kMinSpeed, kMaxSpeed, &options->Speed);
  // The keys of this map and of the two below must match the names in the IsMember checks above,
  // because at() throws for a key it doesn't have.
  static const std::map<std::string, TAudioDriver> kDrivers{
      {"default", adDefault}, {"pulse", adDirectSound}, {"alsa", adWaveOut},
      {"dummy", adDummy},     {"disk", adDisk}};
  if (!driver.empty()) options->AudioDriver = kDrivers.at(driver);
  if (!options->AudioFile.empty()) {
    // Naming the disk driver too is fine; another named driver, "default" included, contradicts
    // the file and ends with a usage error.
    if (!driver.empty() && options->AudioDriver != adDisk) {
      std::fprintf(stderr, "kvx-play: --audio-file needs the disk driver, not %s\n%s\n", driver.c_str(),
                   line.UsageLine().c_str());
      return toolcli::kExitUsage;
    }
    options->AudioDriver = adDisk;
  }
  static const std::map<std::string, TSyncClock> kClocks{
      {"audio", scAudio}, {"video", scVideo}, {"external", scExternal}};
  if (!sync.empty()) options->Sync = kClocks.at(sync);
  static const std::map<std::string, TLogLevel> kLogLevels{
      {"error", llError}, {"warning", llWarning}, {"info", llInfo}, {"verbose", llVerbose}, {"debug", llDebug}};
  if (!logLevel.empty()) options->LogLevel = kLogLevels.at(logLevel);
  if (!seconds.empty()) {
    int64_t us = 0;
    ParseSeconds(seconds, &us, &ignored);
    options->LimitMicroseconds = us;
  }
  if (!soak.empty()) {
    int64_t us = 0;
    ParseSeconds(soak, &us, &ignored);
    options->SoakMicroseconds = us;
  }
  for (const std::string& text : at) {
    TTimedCommand timed;
    ParseTimedCommand(text, &timed, &ignored);
    options->Commands.push_back(timed);
  }
  // Stable, so commands for the same time keep their command-line order: 2:pause, 1:mute, 2:step
  // becomes mute, pause, step.
  std::stable_sort(options->Commands.begin(), options->Commands.end(),
                   [](const TTimedCommand& a, const TTimedCommand& b) { return a.AtMicroseconds < b.AtMicroseconds; });
  return std::nullopt;
}

}  // namespace play
