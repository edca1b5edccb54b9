// The play command's script: see PlayScript.h.
#include "host/PlayScript.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

namespace {

// The script is cut at semicolons before anything else is looked at, so no value can hold one.
// Within an item only the first colon and the first equals sign after it split.
constexpr char kItemSeparator = ';';
constexpr char kTimeSeparator = ':';
constexpr char kValueSeparator = '=';

struct TActionName {
  const char* Name;
  TScriptAction Action;
  bool HasValue;
};
// Names match exactly, case included. An action with a value gets it read as a number unless
// ParseItem treats it apart, as it does saKey. The list in Malformed's message is separate and has
// to be kept in step.
constexpr TActionName kActions[] = {
    {"play", TScriptAction::saPlay, false},          {"pause", TScriptAction::saPause, false},
    {"seek", TScriptAction::saSeek, true},           {"speed", TScriptAction::saSpeed, true},
    {"fullscreen", TScriptAction::saFullScreen, false}, {"snapshot", TScriptAction::saSnapshot, false},
    {"quit", TScriptAction::saQuit, false},
    {"step", TScriptAction::saStep, false},          {"back", TScriptAction::saBack, false},
    {"goto", TScriptAction::saGoto, true},           {"key", TScriptAction::saKey, true},
};

// An X key name (keysym) as the window reports it: letters, digits and underscores.
bool IsKeyName(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// Being noreturn, it lets ParseItem go on after each check as if the check had held, for instance
// using the found action without testing it again.
[[noreturn]] void Malformed(const std::string& item, const char* why) {
  throw rtl::Exception(rtl::Format("--script: \"%s\" %s (expected T:CMD with CMD one of play, pause, "
                                   "seek=SECONDS, speed=X, fullscreen, snapshot, quit, step, back, "
                                   "goto=SECONDS, key=NAME)",
                                   item.c_str(), why));
}

// "1.5: seek=30" gives At 1.5, Text "seek=30" and Value 30. Spaces around the equals sign are not
// trimmed, so "seek = 30" looks up "seek " and names no command.
TScriptCommand ParseItem(const std::string& item) {
  const size_t colon = item.find(kTimeSeparator);
  if (colon == std::string::npos) Malformed(item, "has no time");
  TScriptCommand command;
  command.Text = rtl::Trim(item.substr(colon + 1));
  if (!ParseSeconds(rtl::Trim(item.substr(0, colon)), command.At) || command.At < 0)
    Malformed(item, "has no time of zero seconds or more");
  const size_t equals = command.Text.find(kValueSeparator);
  // Without an equals sign the count is npos, which takes the whole text as the name.
  const std::string name = command.Text.substr(0, equals);
  const auto* action = std::find_if(std::begin(kActions), std::end(kActions),
                                    [&](const TActionName& a) { return name == a.Name; });
  if (action == std::end(kActions)) Malformed(item, "names no command");
  command.Action = action->Action;
  // Refuses both "seek" and "play=1". "seek=" passes here and fails below, where its empty value
  // is no number.
  if (action->HasValue != (equals != std::string::npos))
    Malformed(item, action->HasValue ? "needs a value" : "takes no value");
  if (!action->HasValue) return command;
  if (command.Action == TScriptAction::saKey) {
    command.Key = command.Text.substr(equals + 1);
    if (!IsKeyName(command.Key)) Malformed(item, "has no key name (such as Right or Home) as its value");
    return command;
  }
  if (!ParseSeconds(command.Text.substr(equals + 1), command.Value)) Malformed(item, "has no number as its value");
  if ((command.Action == TScriptAction::saSeek || command.Action == TScriptAction::saGoto) && command.Value < 0)
    Malformed(item, "seeks before the start");
  // The message spells the limits out, so it has to change along with the constants.
  if (command.Action == TScriptAction::saSpeed && (command.Value < kMinSpeed || command.Value > kMaxSpeed))
    Malformed(item, "asks for a speed outside 0.25 to 8");
  return command;
}

}  // namespace

// The whole text must be one number: "5s" stops early, and from_chars takes neither a leading
// space nor a plus sign. It does take "inf" and "nan", hence the isfinite test. On false, value
// may already have been overwritten.
bool ParseSeconds(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc() && stop == end && std::isfinite(value);
}

// Each part multiplies the total so far by 60: "1:02:03.5" runs 1, 62, 3723.5. On false, seconds
// is left as it was.
bool ParseClockTime(const std::string& text, double& seconds) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() > 3) return false;
  double total = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    double value = 0;
    const bool last = i + 1 == parts.size();
    // Only the seconds may have a fraction; every part is a plain unsigned number.
    if (parts[i].empty() || parts[i].find_first_not_of(last ? "0123456789." : "0123456789") != std::string::npos ||
        !ParseSeconds(parts[i], value))
      return false;
    // The first part has no upper limit: "90:00" is 5400 seconds, but "1:60" is refused.
    if (i > 0 && value >= 60) return false;
    total = total * 60 + value;
  }
  seconds = total;
  return true;
}

std::vector<TScriptCommand> ParsePlayScript(const std::string& script) {
  std::vector<TScriptCommand> commands;
  size_t start = 0;
  // A trailing semicolon leaves start equal to the size, which substr allows; the empty item is
  // skipped.
  while (start <= script.size()) {
    size_t end = script.find(kItemSeparator, start);
    if (end == std::string::npos) end = script.size();
    const std::string item = rtl::Trim(script.substr(start, end - start));
    if (!item.empty()) commands.push_back(ParseItem(item));
    start = end + 1;
  }
  // Stable, so commands with the same time keep the order they were written in.
  std::stable_sort(commands.begin(), commands.end(),
                   [](const TScriptCommand& a, const TScriptCommand& b) { return a.At < b.At; });
  return commands;
}
