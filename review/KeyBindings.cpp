// Both players' keys: see KeyBindings.h.
#include "review/KeyBindings.h"

#include <algorithm>
#include <iterator>

#include "review/PlayScript.h"

namespace {

constexpr int kSmallStep = 5;   // seconds
constexpr int kLargeStep = 60;  // seconds
constexpr double kSpeedFactor = 2.0;
constexpr double kFineSpeedFactor = 1.1;
constexpr int kMaxVolume = 100;

struct TKeyName {
  const char* Name;
  TKeyBinding Binding;
};
constexpr TKeyName kKeys[] = {
    {"space", {TKeyAction::kaTogglePlay, 0}},
    {"Left", {TKeyAction::kaSeekBy, -kSmallStep}},
    {"Right", {TKeyAction::kaSeekBy, kSmallStep}},
    {"Up", {TKeyAction::kaSeekBy, kLargeStep}},
    {"Down", {TKeyAction::kaSeekBy, -kLargeStep}},
    {"bracketleft", {TKeyAction::kaSlower, 0}},
    {"bracketright", {TKeyAction::kaFaster, 0}},
    {"f", {TKeyAction::kaFullScreen, 0}},
    {"s", {TKeyAction::kaSnapshot, 0}},
    {"g", {TKeyAction::kaGoToTyped, 0}},
    {"period", {TKeyAction::kaStepForward, 0}},
    {"comma", {TKeyAction::kaStepBack, 0}},
    {"Home", {TKeyAction::kaFirst, 0}},
    {"End", {TKeyAction::kaLast, 0}},
    {"9", {TKeyAction::kaVolumeDown, 0}},
    {"slash", {TKeyAction::kaVolumeDown, 0}},
    {"KP_Divide", {TKeyAction::kaVolumeDown, 0}},
    {"0", {TKeyAction::kaVolumeUp, 0}},
    {"asterisk", {TKeyAction::kaVolumeUp, 0}},
    {"KP_Multiply", {TKeyAction::kaVolumeUp, 0}},
    {"m", {TKeyAction::kaToggleMute, 0}},
    {"q", {TKeyAction::kaQuit, 0}},
    {"Escape", {TKeyAction::kaLeaveFullScreen, 0}},
    {"braceleft", {TKeyAction::kaSlowerFine, 0}},
    {"braceright", {TKeyAction::kaFasterFine, 0}},
    {"BackSpace", {TKeyAction::kaNormalSpeed, 0}},
    {"n", {TKeyAction::kaNextFile, 0}},
    {"greater", {TKeyAction::kaNextFile, 0}},
    {"p", {TKeyAction::kaPreviousFile, 0}},
    {"less", {TKeyAction::kaPreviousFile, 0}},
};

}  // namespace

TKeyBinding KeyBinding(const std::string& keyName) {
  const auto* key =
      std::find_if(std::begin(kKeys), std::end(kKeys), [&](const TKeyName& k) { return keyName == k.Name; });
  return key == std::end(kKeys) ? TKeyBinding{} : key->Binding;
}

std::vector<std::string> BoundKeyNames() {
  std::vector<std::string> names;
  for (const TKeyName& key : kKeys) names.push_back(key.Name);
  return names;
}

double SpeedAfterKey(double speed, TKeyAction action) {
  switch (action) {
    case TKeyAction::kaSlower: speed /= kSpeedFactor; break;
    case TKeyAction::kaFaster: speed *= kSpeedFactor; break;
    case TKeyAction::kaSlowerFine: speed /= kFineSpeedFactor; break;
    case TKeyAction::kaFasterFine: speed *= kFineSpeedFactor; break;
    case TKeyAction::kaNormalSpeed: speed = 1.0; break;
    default: return speed;
  }
  return std::clamp(speed, kMinSpeed, kMaxSpeed);
}

int SteppedVolume(int volume, bool louder) {
  return std::clamp(louder ? volume + kVolumeStep : volume - kVolumeStep, 0, kMaxVolume);
}
