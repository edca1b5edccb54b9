// kvx-play's command line: what to play, where, with which settings, and the commands to give
// at set times. Parsed once on the main thread; every value from outside is range-checked here
// (seconds before they become microseconds), so the session only runs what is valid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ffruntime/FFLog.h"
#include "player/PlaybackData.h"
#include "player/ROZorada.h"

namespace play {

// The playback speeds kvx-play accepts, from the command line and from its keys.
inline constexpr double kMinSpeed = 0.1;
inline constexpr double kMaxSpeed = 16.0;

// What a timed command (--at) or a key does.
// Step and Back pause first and show the next or the previous picture; Goto is an exact seek;
// Open opens another file in the same player, which stops the one playing itself.
enum class TCommandKind { Pause, Resume, Seek, Goto, Step, Back, Speed, Volume, Mute, Unmute, Snapshot, Resize, Open, Quit };

struct TPlayCommand {
  TCommandKind Kind = TCommandKind::Quit;
  int64_t Microseconds = 0;  // Seek, Goto: the target
  double Speed = 1.0;        // Speed
  int Volume = 0;            // Volume: 0..128
  int Width = 0, Height = 0; // Resize
  std::string File;          // Snapshot, Open
  std::string Text;          // as given, for the event line
};

struct TTimedCommand {
  int64_t AtMicroseconds = 0;  // wall time after the file opened
  TPlayCommand Command;
};

enum class TWindowKind { Own, Existing, None };

struct TPlayOptions {
  std::string File;
  std::vector<std::string> SoakFiles;  // --soak: every FILE given (File is the first)
  TWindowKind Window = TWindowKind::Own;
  int WindowWidth = 640;
  int WindowHeight = 480;
  unsigned long WindowId = 0;  // TWindowKind::Existing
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
  std::vector<TTimedCommand> Commands;       // in the order of their times
  bool Events = false;
  bool ReportSlowSteps = false;  // the soak's sessions: a command, open or stop taking a second or more is told on stderr
  std::optional<TLogLevel> LogLevel;  // --log-level: the player's and FFmpeg's log lines on stderr
  bool StatusLine = false;  // a status line on the terminal (stdout is one, no --events, no soak)
  std::optional<int64_t> SoakMicroseconds;  // --soak: the soak mode's wall time (SoakRun.h)
  uint32_t Seed = 1;                        // --seed: the soak mode's random choices
};

// Parses argv into *options: nothing when kvx-play should run, else the exit code to end with
// (0 after --help; 2 after a usage error, reported on stderr with the usage line).
std::optional<int> ParsePlayCommandLine(int argc, char** argv, TPlayOptions* options);

// Parses one command of --at or of a key binding ("seek=12.5", "pause", ...); false with the
// reason in *error.
bool ParsePlayCommand(const std::string& text, TPlayCommand* command, std::string* error);

}  // namespace play
