// kvx-play's command line: what to play, where, with which settings, and the commands to give
// at set times (the players' shared language, review/PlayScript.h). Parsed once on the main thread;
// every value from outside is range-checked here (seconds before they become microseconds), so the
// session only runs what is valid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ffruntime/FFLog.h"
#include "player/base/PlaybackData.h"
#include "player/ROZorada.h"
#include "review/PlayScript.h"

namespace play {

// The timed commands kvx-play has: every one of the shared language but full screen.
extern const TScriptLanguage kPlayLanguage;

enum TWindowKind : int32_t { wkOwn, wkExisting, wkNone };

struct TPlayOptions {
  std::string File;
  std::vector<std::string> SoakFiles;  // --soak: every FILE given (File is the first)
  TWindowKind Window = wkOwn;
  int WindowWidth = 640;
  int WindowHeight = 480;
  unsigned long WindowId = 0;  // wkExisting
  bool Paused = false;
  std::optional<int64_t> StartMicroseconds;
  double Speed = 1.0;
  std::string VideoFilters;
  TAudioDriver AudioDriver = adDefault;
  std::string AudioFile;  // the disk driver's output
  bool NoAudio = false;
  bool NoVideo = false;
  std::optional<TSyncClock> Sync;
  std::optional<int64_t> LimitMicroseconds;  // --seconds
  std::vector<TScriptCommand> Commands;      // --at, in the order of their times
  bool Events = false;
  bool ReportSlowSteps = false;  // the soak's sessions: a command, open or stop taking a second or
                                 // more is told on stderr
  std::optional<TLogLevel> LogLevel;  // --log-level: the player's and FFmpeg's log lines on stderr
  bool StatusLine = false;  // a status line on the terminal (stdout is one, no --events, no soak)
  std::optional<int64_t> SoakMicroseconds;  // --soak: the soak mode's wall time (SoakRun.h)
  uint32_t Seed = 1;                        // --seed: the soak mode's random choices
};

// Parses argv into *options: nothing when kvx-play should run, else the exit code to end with
// (0 after --help; 2 after a usage error, reported on stderr with the usage line).
std::optional<int> ParsePlayCommandLine(int argc, char** argv, TPlayOptions* options);

}  // namespace play
