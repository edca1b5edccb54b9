// The timed commands of both players, kinovex-host play --script "T:CMD;T:CMD..." and
// kvx-play --at T:CMD: one vocabulary, one parser. T is the wall time in seconds after the movie
// was loaded. Commands: play, pause, seek=SECONDS, goto=SECONDS (exactly that picture), step,
// back (one picture forward or back, pausing first), speed=X, snapshot (named after the file and
// its picture's time) or snapshot=FILE, fullscreen, key=NAME (presses the key of that X key name,
// as the keyboard does), volume=0..128, mute, unmute, resize=WxH, open=FILE (plays another file
// instead) and quit. A program that lacks some of them names the ones it has (TScriptLanguage):
// the parser refuses the others. Parsed on the main thread before playback starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum TScriptAction : int32_t {
  saPlay,
  saPause,
  saSeek,
  saGoto,
  saStep,
  saBack,
  saSpeed,
  saSnapshot,
  saFullScreen,
  saKey,
  saVolume,
  saMute,
  saUnmute,
  saResize,
  saOpen,
  saQuit
};

struct TScriptCommand {
  double At = 0;  // seconds after the movie was loaded
  TScriptAction Action = saPlay;
  double Value = 0;           // seek, goto: seconds; speed: the factor; volume: 0..128
  std::string Key;            // key: the key's X name
  std::string File;           // snapshot (empty: the usual name), open
  int Width = 0, Height = 0;  // resize
  std::string Text;           // the command as written, for messages and events
};

// What one program does of the vocabulary, and the option its scripts come by (for messages).
struct TScriptLanguage {
  const char* Option;                  // "--script", "--at"
  std::vector<TScriptAction> Actions;  // the commands it has
};

// Both players' speed range; the speed keys halve and double within it.
inline constexpr double kMinSpeed = 0.25;
inline constexpr double kMaxSpeed = 8.0;
// The player's full volume, volume=128.
inline constexpr int kMaxScriptVolume = 128;
// The latest time a script names: a later one is a typing error, not a plan.
inline constexpr double kMaxScriptSeconds = 1e9;

// "T:CMD;T:CMD..." in time order (commands at one time keep their written order); empty items
// are skipped. Raises rtl::Exception naming the faulty item for a malformed script.
std::vector<TScriptCommand> ParsePlayScript(const std::string& script,
                                            const TScriptLanguage& language);
// One "T:CMD", as --at gives it; raises rtl::Exception as above.
TScriptCommand ParseScriptItem(const std::string& item, const TScriptLanguage& language);

// A number written in the C locale's form ("1.5"); nothing for anything else.
bool ParseSeconds(const std::string& text, double& value);
// A time as typed for a jump: seconds ("751.4"), m:ss ("12:31.4") or h:mm:ss ("1:02:31"); the
// parts after the first below 60. Nothing for anything else.
bool ParseClockTime(const std::string& text, double& seconds);
