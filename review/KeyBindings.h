// The keys of both players' windows (and of the host's terminal): one table from a key's X name
// to what it does. Each program does what it can of it: the host has no mute, kvx-play no full
// screen and no typed jump. Pure functions, any thread.
#pragma once

#include <string>

enum class TKeyAction {
  kaNone, kaTogglePlay, kaSeekBy, kaSlower, kaFaster, kaFullScreen, kaSnapshot, kaGoToTyped,
  kaStepForward, kaStepBack, kaFirst, kaLast, kaToggleMute, kaQuit
};

struct TKeyBinding {
  TKeyAction Action = TKeyAction::kaNone;
  int Seconds = 0;  // kaSeekBy: how far, back when below zero
};

// space play/pause, Left Right -/+5 s, Up Down +/-60 s, [ ] halve/double the speed, f full
// screen, s snapshot, g a typed time, . , one picture forward/back, Home End the first/last
// picture, m mute, q Escape quit; kaNone for any other name.
TKeyBinding KeyBinding(const std::string& keyName);

// The speed after a speed key: halved or doubled, kept within kMinSpeed..kMaxSpeed.
double SteppedSpeed(double speed, bool faster);
