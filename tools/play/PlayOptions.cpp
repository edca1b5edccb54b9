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

#include "rtl/Exception.h"
#include "rtl/SysUtils.h"
#include "tools/common/ToolCommandLine.h"

namespace play {

// Turns kvx-play's arguments into TPlayOptions in two passes. In the first, CLI11 collects most
// values as text and runs a validator on them, several of these built on the Parse helpers here.
// Once the whole line has passed, the second pass runs the helpers again to store the converted
// values, and settles what depends on more than one option. This table of script commands serves
// both passes, for checking --at and for building the command list.
const TScriptLanguage kPlayLanguage = {
    "--at",
    {saPlay, saPause, saSeek, saGoto, saStep, saBack, saSpeed, saSnapshot, saKey, saVolume, saMute,
     saUnmute, saResize, saOpen, saQuit}};

namespace {

// The error text of --window spells this number out, so the two change together.
constexpr int kMaxWindowSide = 16383;  // the largest video mode the player sets
// X11 ids are 32 bits wide while unsigned long may have 64, so the conversion alone would let
// larger numbers through.
constexpr unsigned long kMaxWindowId = 0xFFFFFFFFul;

// Written by hand: a command added to kPlayLanguage, or a changed speed range, has to be entered
// here too.
const char* const kDescription =
    "Plays FILE with the player component, in its own X11 window, in an existing window or "
    "without display. On a terminal a status line shows the position; Ctrl-C stops playback and "
    "ends with 0; a failed open, or a playback that stops on a failure (nothing to play), ends "
    "with 1, a wrong command line with 2. A pipe plays when named as one: pipe: (standard input), "
    "pipe:N (descriptor N) or pipe:PATH (a FIFO); a FIFO or device named as a file is refused.\n"
    "\n"
    "Keys in the window (those of kinovex-host play):\n"
    "  space       play / pause              Left Right  back / forward 5 s\n"
    "  Up Down     forward / back 60 s       [ ]         halve / double the speed\n"
    "  { }         speed / or x 1.1          Backspace   speed 1\n"
    "  . ,         one picture forward / back (pausing first)\n"
    "  Home End    the first / last picture  m           mute / unmute\n"
    "  s           snapshot (FILE_HH-MM-SS.png after its picture's time, in the current "
    "folder)\n"
    "  q Esc       quit (no full screen here for Esc to leave)\n"
    "The speed keys keep the speed within 0.25 to 8.\n"
    "\n"
    "Commands of --at T:COMMAND (T: wall seconds after the file opened; kinovex-host play "
    "--script takes the same): play, pause, seek=SECONDS, goto=SECONDS (exactly that picture), "
    "step, back (one picture), speed=X, snapshot or snapshot=FILE (PNG), key=NAME (as that key), "
    "volume=0..128, mute, unmute, resize=WxH, open=FILE (play another file instead), quit.\n"
    "With --events every notification and command is one line on stdout, e.g.\n"
    "  event=position wall=1.040 us=1000000\n"
    "and the last line is event=summary with the pictures shown and dropped and the CPU time.";

// "WxH" with both sides from 1 to kMaxWindowSide.
bool ParseSize(const std::string& text, int* width, int* height) {
  // Splits at the first x, so "640x480" gives 640 and 480. The outputs are written only when both
  // sides are good.
  const auto x = text.find('x');
  if (x == std::string::npos) return false;
  const auto w = rtl::TryStrToInt64(text.substr(0, x));
  const auto h = rtl::TryStrToInt64(text.substr(x + 1));
  // The range is tested on the 64-bit values, before narrowing, so a huge number cannot wrap into
  // an acceptable int.
  if (!w || !h || *w < 1 || *h < 1 || *w > kMaxWindowSide || *h > kMaxWindowSide) return false;
  *width = static_cast<int>(*w);
  *height = static_cast<int>(*h);
  return true;
}

// A finite number from low to high, the whole text.
bool ParseNumber(const std::string& text, double low, double high, double* value) {
  // strtod converts nothing in an empty text and leaves end at the terminator, so the test below
  // would take it for a complete 0.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // spoil a good number.
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // A character left at end means trailing text, as in "1.5x". The isfinite test is needed because
  // strtod reads "nan" and "inf", and nan would slip through both range comparisons, which are
  // false for it.
  if (*end || errno == ERANGE || !std::isfinite(v) || v < low || v > high) return false;
  *value = v;
  return true;
}

// Seconds as microseconds, checked as every seconds option of the tools is.
bool ParseSeconds(const std::string& text, int64_t* microseconds, std::string* error) {
  // The validator takes a string it may change, so it gets a copy. It answers an error text, empty
  // when the value is good.
  std::string copy = text;
  if (std::string problem = toolcli::SecondsValidator(0)(copy); !problem.empty()) {
    *error = problem;
    return false;
  }
  // The validator has accepted the text, so strtod needs no end check here. For example, "1.5"
  // becomes 1500000; a time that does not fit comes back empty.
  const auto us = rtl::SecondsToMicroseconds(std::strtod(text.c_str(), nullptr));
  if (!us) {
    *error = "\"" + text + "\" is too long a time";
    return false;
  }
  *microseconds = *us;
  return true;
}

bool ParseWindowId(const std::string& text, unsigned long* id) {
  // strtoul accepts a minus sign and wraps the negated value to a large unsigned number instead of
  // failing, so signs are refused up front.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);  // decimal or 0x...
  // Zero is refused because X11 uses it for no window.
  if (*end || errno == ERANGE || value == 0 || value > kMaxWindowId) return false;
  *id = value;
  return true;
}

// A CLI11 check from a parser that answers an error text (empty when the value is good).
template <typename TParse>
CLI::Validator Check(TParse parse) {
  // The parser is captured by value: the validator runs later, inside line.Parse, when the
  // temporary passed to Check is gone.
  return CLI::Validator([parse](std::string& text) { return parse(text); }, "");
}

}  // namespace

// Answers nullopt when options is filled and playing can begin, otherwise the exit code the
// process should end with. Flags and a few strings are bound directly to options and written
// during parsing, so after an exit code options may be partly filled.
std::optional<int> ParsePlayCommandLine(int argc, char** argv, TPlayOptions* options) {
  toolcli::TToolCommandLine line("kvx-play", "FILE [options] (--soak: FILE...)", kDescription);
  CLI::App& app = line.App();
  // CLI11 keeps references to these variables and fills them in line.Parse, so they must live
  // until then. A string still empty afterwards means that its option was not given, and the
  // default in options stays.
  std::string window, windowId, start, speed, seconds, driver, sync;
  std::vector<std::string> at;
  bool noDisplayFlag = false;
  std::vector<std::string> files;
  app.add_option("FILE", files, "the file to play (with --soak: the files the sessions pick from)")
      ->required();
  auto* windowOption =
      app.add_option("--window", window, "the size of kvx-play's own window (default 640x480)")
          ->type_name("WxH")
          ->check(Check([](const std::string& text) -> std::string {
            // Needed only to call the parser; the values are stored after parsing.
            int w, h;
            return ParseSize(text, &w, &h)
                       ? ""
                       : "needs WxH with sides from 1 to 16383, not \"" + text + "\"";
          }));
  auto* windowIdOption =
      app.add_option("--window-id", windowId, "play in this existing X11 window (decimal or 0x...)")
          ->type_name("ID")
          ->check(Check([](const std::string& text) -> std::string {
            unsigned long id;
            return ParseWindowId(text, &id) ? "" : "needs an X11 window id, not \"" + text + "\"";
          }));
  auto* noDisplay = app.add_flag("--no-display", noDisplayFlag, "play without any window");
  // With the next line this makes the three window options exclude one another in pairs, so at
  // most one of them decides where to play.
  noDisplay->excludes(windowOption)->excludes(windowIdOption);
  windowOption->excludes(windowIdOption);
  app.add_flag("--paused", options->Paused, "open paused: show the first picture and wait");
  app.add_option("--start", start, "start there")
      ->type_name("SECONDS")
      ->check(toolcli::SecondsValidator(0));
  app.add_option("--speed", speed, "playback speed, the pitch kept (0.25 to 8, default 1)")
      ->type_name("X")
      ->check(Check([](const std::string& text) -> std::string {
        double v;
        return ParseNumber(text, kMinSpeed, kMaxSpeed, &v)
                   ? ""
                   : "needs a number from 0.25 to 8, not \"" + text + "\"";
      }));
  app.add_option("--vf", options->VideoFilters, "a video filter chain")->type_name("CHAIN");
  auto* driverOption =
      app.add_option("--audio-driver", driver,
                     "SDL's audio driver: default, pulse, alsa, dummy or disk")
          ->type_name("NAME")
          ->check(toolcli::Unnamed(CLI::IsMember({"default", "pulse", "alsa", "dummy", "disk"})));
  app.add_option("--audio-file", options->AudioFile,
                 "the disk driver's output (implies --audio-driver disk)")
      ->type_name("PATH");
  auto* noAudio = app.add_flag("--no-audio", options->NoAudio, "play no sound");
  noAudio->excludes(driverOption);
  app.add_flag("--no-video", options->NoVideo, "show no pictures");
  app.add_option("--sync", sync, "the clock that leads: audio (default), video or external")
      ->type_name("CLOCK")
      ->check(toolcli::Unnamed(CLI::IsMember({"audio", "video", "external"})));
  app.add_option("--seconds", seconds,
                 "quit after N seconds of wall time (default: play to the end)")
      ->type_name("N")
      ->check(toolcli::SecondsValidator(0));
  app.add_option("--at", at, "give COMMAND T wall seconds after the file opened (repeatable)")
      ->type_name("T:COMMAND")
      ->take_all()
      ->check(Check([](const std::string& text) {
        try {
          // Run only for its exception; the parsed command is dropped here and made again for
          // options->Commands.
          ParseScriptItem(text, kPlayLanguage);
          return std::string();
        } catch (const rtl::Exception& e) {
          // CLI11 names the option itself.
          const std::string named = std::string(kPlayLanguage.Option) + ": ";
          const std::string& message = e.Message();
          // rfind with position 0 tests for a prefix. A message "--at: bad time" is passed on as
          // "bad time", so the option does not appear twice.
          return message.rfind(named, 0) == 0 ? message.substr(named.size()) : message;
        }
      }));
  app.add_flag("--events", options->Events, "print notifications and commands as lines on stdout");
  std::string logLevel;
  app.add_option(
         "--log-level", logLevel,
         "show the player's and FFmpeg's log lines up to LEVEL on stderr: error, warning, info, "
         "verbose or debug")
      ->type_name("LEVEL")
      ->check(toolcli::Unnamed(CLI::IsMember({"error", "warning", "info", "verbose", "debug"})));
  std::string soak;
  app.add_option("--soak", soak,
                 "soak: random sessions with random commands on the FILEs for SECONDS")
      ->type_name("SECONDS")
      ->check(toolcli::SecondsValidator(0));
  app.add_option("--seed", options->Seed, "the soak's random seed (default 1)")->type_name("N");
  // Everything below relies on the checks made in this call, such as the map lookups with at() and
  // the use of the first file.
  if (const auto exitCode = line.Parse(argc, argv)) return exitCode;
  // FILE is bound to a vector, so CLI11 accepts several with or without --soak; the limit to one
  // has to be tested here.
  if (files.size() > 1 && soak.empty()) {
    std::fprintf(stderr, "kvx-play: more than one FILE needs --soak\n%s\n",
                 line.UsageLine().c_str());
    return toolcli::kExitUsage;
  }
  // There is a first file because FILE is required. In a soak this is still set, next to the full
  // list.
  options->File = files.front();
  options->SoakFiles = files;

  // The status line is for a person at a terminal. It is left out with --events, whose lines go to
  // the same stdout, and in a soak.
  options->StatusLine = isatty(STDOUT_FILENO) && !options->Events && soak.empty();
  // Every value has been checked above; here they only take their form.
  std::string ignored;
  if (!window.empty()) ParseSize(window, &options->WindowWidth, &options->WindowHeight);
  if (!windowId.empty()) {
    options->Window = wkExisting;
    ParseWindowId(windowId, &options->WindowId);
  }
  if (noDisplayFlag) options->Window = wkNone;
  if (!start.empty()) {
    int64_t us = 0;
    ParseSeconds(start, &us, &ignored);
    options->StartMicroseconds = us;
  }
  if (!speed.empty()) ParseNumber(speed, kMinSpeed, kMaxSpeed, &options->Speed);
  // The keys must match the names in the IsMember check of --audio-driver, since at() throws for a
  // missing one. The enumerators do not follow the names: pulse gives adDirectSound and alsa gives
  // adWaveOut.
  static const std::map<std::string, TAudioDriver> kDrivers{{"default", adDefault},
                                                            {"pulse", adDirectSound},
                                                            {"alsa", adWaveOut},
                                                            {"dummy", adDummy},
                                                            {"disk", adDisk}};
  if (!driver.empty()) options->AudioDriver = kDrivers.at(driver);
  if (!options->AudioFile.empty()) {
    // CLI11's excludes cannot express this, as it depends on the driver's value: --audio-file goes
    // with no --audio-driver or with disk, while "--audio-driver pulse --audio-file out.raw" ends
    // as a usage error.
    if (!driver.empty() && options->AudioDriver != adDisk) {
      std::fprintf(stderr, "kvx-play: --audio-file needs the disk driver, not %s\n%s\n",
                   driver.c_str(), line.UsageLine().c_str());
      return toolcli::kExitUsage;
    }
    options->AudioDriver = adDisk;
  }
  // As with the drivers, the keys here and in the log level table below must cover the names their
  // options accept.
  static const std::map<std::string, TSyncClock> kClocks{
      {"audio", scAudio}, {"video", scVideo}, {"external", scExternal}};
  if (!sync.empty()) options->Sync = kClocks.at(sync);
  static const std::map<std::string, TLogLevel> kLogLevels{{"error", llError},
                                                           {"warning", llWarning},
                                                           {"info", llInfo},
                                                           {"verbose", llVerbose},
                                                           {"debug", llDebug}};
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
  // Each text has already passed ParseScriptItem in the check of --at, so its exception is not
  // caught here.
  for (const std::string& text : at)
    options->Commands.push_back(ParseScriptItem(text, kPlayLanguage));
  // Commands may be given in any order and are put in order of time. The sort is stable, so
  // commands for the same moment keep their order on the command line: 2:pause, 1:step, 2:step
  // becomes 1:step, 2:pause, 2:step.
  std::stable_sort(options->Commands.begin(), options->Commands.end(),
                   [](const TScriptCommand& a, const TScriptCommand& b) { return a.At < b.At; });
  return std::nullopt;
}

}  // namespace play
