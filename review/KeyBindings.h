// The keys of both players' windows (and of the host's terminal): one table from a key's X name
// to what it does. Each program does what it can of it: kvx-play has no full screen, no typed
// jump and no volume keys. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum TKeyAction : int32_t {
  kaNone,
  kaTogglePlay,
  kaSeekBy,
  kaSlower,
  kaFaster,
  kaFullScreen,
  kaSnapshot,
  kaGoToTyped,
  kaStepForward,
  kaStepBack,
  kaFirst,
  kaLast,
  kaVolumeDown,
  kaVolumeUp,
  kaToggleMute,
  kaQuit,
  kaSlowerFine,
  kaFasterFine,
  kaNormalSpeed,
  kaLeaveFullScreen,
  kaNextFile,
  kaPreviousFile
};

struct TKeyBinding {
  TKeyAction Action = kaNone;
  int Seconds = 0;  // kaSeekBy: how far, back when below zero
};

// space play/pause, Left Right -/+5 s, Up Down +/-60 s, [ ] halve/double the speed, f full
// screen, s snapshot, g a typed time, . , one picture forward/back, Home End the first/last
// picture, 9 / quieter, 0 * louder (also the keypad's / *), m mute, q quit, { } fine speed steps,
// BackSpace speed 1, Escape leaves full screen (kvx-play, without full screen, quits on it),
// n > the next file of the list, p < the previous one (kvx-play plays one file); kaNone for any
// other name.
TKeyBinding KeyBinding(const std::string& keyName);
// The X name of every key the table binds, in the table's order (what the key lists of the help
// and the documents are checked against).
std::vector<std::string> BoundKeyNames();

// The speed after a speed key (kaSlower kaFaster halve/double, kaSlowerFine kaFasterFine divide/
// multiply by 1.1, kaNormalSpeed 1), kept within kMinSpeed..kMaxSpeed; any other action leaves
// the speed as it is.
double SpeedAfterKey(double speed, TKeyAction action);
// The volume after a volume key, on a scale of 0..100: kVolumeStep quieter or louder, kept
// within the scale.
inline constexpr int kVolumeStep = 5;
int SteppedVolume(int volume, bool louder);
