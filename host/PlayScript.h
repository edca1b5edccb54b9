// The play command's script: "T:CMD;T:CMD..." runs commands at wall times T (seconds after the
// movie was loaded), for tests and demonstrations. Commands: play, pause, seek=SECONDS,
// speed=X, fullscreen, snapshot, quit, for frame review step, back (one picture forward or
// back, pausing first) and goto=SECONDS (exactly there), and key=NAME, which presses the key of
// that X key name (Right, Home, period...) as the keyboard does. Parsed on the main thread before
// playback starts.
#pragma once

#include <string>
#include <vector>

enum class TScriptAction {
  saPlay, saPause, saSeek, saSpeed, saFullScreen, saSnapshot, saQuit, saStep, saBack, saGoto, saKey
};

struct TScriptCommand {
  double At = 0;             // seconds after LoadMovie returned
  TScriptAction Action = TScriptAction::saPlay;
  double Value = 0;          // seek, goto: seconds; speed: the factor
  std::string Key;           // key: the key's X name
  std::string Text;          // the command as written, for messages
};

inline constexpr double kMinSpeed = 0.25;
inline constexpr double kMaxSpeed = 8.0;

// The commands in time order (commands at one time keep their written order). Raises
// rtl::Exception naming the faulty item for a malformed script.
std::vector<TScriptCommand> ParsePlayScript(const std::string& script);

// A number written in the C locale's form ("1.5"); nothing for anything else.
bool ParseSeconds(const std::string& text, double& value);
// A time as typed for a jump: seconds ("751.4"), m:ss ("12:31.4") or h:mm:ss ("1:02:31"); the
// parts after the first below 60. Nothing for anything else.
bool ParseClockTime(const std::string& text, double& seconds);
