// Both players' keys: see KeyBindings.h.
#include "review/KeyBindings.h"

#include <algorithm>
#include <iterator>

#include "review/PlayScript.h"

namespace {

// Turns key names into actions through one constant table and works out the speed or volume that
// follows a key. Nothing is stored here: the caller passes in the current value and keeps the
// result.
constexpr int kSmallStep = 5;   // seconds
constexpr int kLargeStep = 60;  // seconds
constexpr double kSpeedFactor = 2.0;
constexpr double kFineSpeedFactor = 1.1;
constexpr int kMaxVolume = 100;

struct TKeyName {
  const char* Name;
  TKeyBinding Binding;
};
// Several names may share one action, but a name should appear once, since the lookup stops at the
// first match.
constexpr TKeyName kKeys[] = {
    {"space", {kaTogglePlay, 0}},
    {"Left", {kaSeekBy, -kSmallStep}},
    {"Right", {kaSeekBy, kSmallStep}},
    {"Up", {kaSeekBy, kLargeStep}},
    {"Down", {kaSeekBy, -kLargeStep}},
    {"bracketleft", {kaSlower, 0}},
    {"bracketright", {kaFaster, 0}},
    {"f", {kaFullScreen, 0}},
    {"s", {kaSnapshot, 0}},
    {"g", {kaGoToTyped, 0}},
    {"period", {kaStepForward, 0}},
    {"comma", {kaStepBack, 0}},
    {"Home", {kaFirst, 0}},
    {"End", {kaLast, 0}},
    {"9", {kaVolumeDown, 0}},
    {"slash", {kaVolumeDown, 0}},
    {"KP_Divide", {kaVolumeDown, 0}},
    {"0", {kaVolumeUp, 0}},
    {"asterisk", {kaVolumeUp, 0}},
    {"KP_Multiply", {kaVolumeUp, 0}},
    {"m", {kaToggleMute, 0}},
    {"q", {kaQuit, 0}},
    {"Escape", {kaLeaveFullScreen, 0}},
    {"braceleft", {kaSlowerFine, 0}},
    {"braceright", {kaFasterFine, 0}},
    {"BackSpace", {kaNormalSpeed, 0}},
    {"n", {kaNextFile, 0}},
    {"greater", {kaNextFile, 0}},
    {"p", {kaPreviousFile, 0}},
    {"less", {kaPreviousFile, 0}},
};

}  // namespace

TKeyBinding KeyBinding(const std::string& keyName) {
  // The match is exact, including case: "f" is bound, "F" is not and gives the default binding,
  // kaNone with 0 seconds.
  const auto* key = std::find_if(std::begin(kKeys), std::end(kKeys),
                                 [&](const TKeyName& k) { return keyName == k.Name; });
  return key == std::end(kKeys) ? TKeyBinding{} : key->Binding;
}

std::vector<std::string> BoundKeyNames() {
  std::vector<std::string> names;
  for (const TKeyName& key : kKeys) names.push_back(key.Name);
  return names;
}

double SpeedAfterKey(double speed, TKeyAction action) {
  switch (action) {
    case kaSlower:
      speed /= kSpeedFactor;
      break;
    case kaFaster:
      speed *= kSpeedFactor;
      break;
    case kaSlowerFine:
      speed /= kFineSpeedFactor;
      break;
    case kaFasterFine:
      speed *= kFineSpeedFactor;
      break;
    case kaNormalSpeed:
      speed = 1.0;
      break;
    default:
      // Returns before the clamp, so an action that is no speed key leaves even an out-of-range
      // speed untouched.
      return speed;
  }
  // A step cut off at a limit is not undone by its opposite: with a maximum of 8, doubling 6 gives
  // 8, and halving that gives 4, not 6.
  return std::clamp(speed, kMinSpeed, kMaxSpeed);
}

int SteppedVolume(int volume, bool louder) {
  // Stops at the ends of the scale: 98 made louder is 103, cut to 100; 3 made quieter is -2,
  // raised to 0.
  return std::clamp(louder ? volume + kVolumeStep : volume - kVolumeStep, 0, kMaxVolume);
}
