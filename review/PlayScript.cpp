// Both players' timed commands: see PlayScript.h.
#include "review/PlayScript.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

namespace {

// Turns a script text into a list of commands ordered by time. ParsePlayScript cuts the text at
// semicolons and hands each non-empty item to ParseScriptItem, which splits off the time, finds
// the command in kActions, checks that the program's language has it and lets ParseValue read what
// follows the equals sign. A bad item raises through Malformed, so the caller gets the whole
// script or an exception, never a part. ParseSeconds is the number reader beneath all of this and
// beneath ParseClockTime.
constexpr char kItemSeparator = ';';
constexpr char kTimeSeparator = ':';
constexpr char kValueSeparator = '=';
constexpr int kMaxWindowSide = 16383;  // the largest video mode the player sets

// What follows a command's "=".
enum TValueKind : int32_t {
  vkNone,
  vkSeconds,
  vkSpeed,
  vkKey,
  vkOptionalFile,
  vkFile,
  vkVolume,
  vkSize
};

struct TActionName {
  const char* Name;
  TScriptAction Action;
  TValueKind Value;
  const char* Shown;  // as the message of a malformed item lists it
};
// One table serves every language; Has narrows it to the commands a program takes. Name is what
// the script must spell exactly, and the order here is the order in which error messages list the
// commands.
constexpr TActionName kActions[] = {
    {"play", saPlay, vkNone, "play"},
    {"pause", saPause, vkNone, "pause"},
    {"seek", saSeek, vkSeconds, "seek=SECONDS"},
    {"goto", saGoto, vkSeconds, "goto=SECONDS"},
    {"step", saStep, vkNone, "step"},
    {"back", saBack, vkNone, "back"},
    {"speed", saSpeed, vkSpeed, "speed=X"},
    {"snapshot", saSnapshot, vkOptionalFile, "snapshot[=FILE]"},
    {"fullscreen", saFullScreen, vkNone, "fullscreen"},
    {"key", saKey, vkKey, "key=NAME"},
    {"volume", saVolume, vkVolume, "volume=0..128"},
    {"mute", saMute, vkNone, "mute"},
    {"unmute", saUnmute, vkNone, "unmute"},
    {"resize", saResize, vkSize, "resize=WxH"},
    {"open", saOpen, vkFile, "open=FILE"},
    {"quit", saQuit, vkNone, "quit"},
};

bool Has(const TScriptLanguage& language, TScriptAction action) {
  return std::find(language.Actions.begin(), language.Actions.end(), action) !=
         language.Actions.end();
}

// An X key name (keysym) as the window reports it: letters, digits and underscores.
bool IsKeyName(const std::string& text) {
  // The unsigned char matters: std::isalnum is undefined for negative values, which bytes of UTF-8
  // text can be as plain char.
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// "WxH" with both sides from 1 to kMaxWindowSide.
bool ParseSize(const std::string& text, int& width, int& height) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  const std::optional<int64_t> w = rtl::TryStrToInt64(text.substr(0, x));
  const std::optional<int64_t> h = rtl::TryStrToInt64(text.substr(x + 1));
  // The range is checked on the 64-bit values, before narrowing to int, and the outputs are
  // written only when both sides pass.
  if (!w || !h || *w < 1 || *h < 1 || *w > kMaxWindowSide || *h > kMaxWindowSide) return false;
  width = static_cast<int>(*w);
  height = static_cast<int>(*h);
  return true;
}

[[noreturn]] void Malformed(const TScriptLanguage& language, const std::string& item,
                            const char* why) {
  // Lists only the commands of this language, so the message never offers one the program would
  // refuse.
  std::string commands;
  for (const TActionName& action : kActions)
    if (Has(language, action.Action))
      commands += std::string(commands.empty() ? "" : ", ") + action.Shown;
  throw rtl::Exception(rtl::Format("%s: \"%s\" %s (expected T:CMD with CMD one of %s)",
                                   language.Option, item.c_str(), why, commands.c_str()));
}

// The value after "=" into command; the reason when it is no good.
const char* ParseValue(TValueKind kind, const std::string& value, TScriptCommand& command) {
  // A refused value may already have been written into command; ParseScriptItem raises on any
  // reason returned, so that command is dropped.
  switch (kind) {
    case vkNone:
      return nullptr;
    case vkSeconds:
      // ParseSeconds refuses NaN and infinity, so the range checks after it compare finite
      // numbers.
      if (!ParseSeconds(value, command.Value)) return "has no number as its value";
      if (command.Value < 0) return "seeks before the start";
      if (command.Value > kMaxScriptSeconds) return "seeks too far (1e9 seconds at most)";
      return nullptr;
    case vkSpeed:
      if (!ParseSeconds(value, command.Value)) return "has no number as its value";
      if (command.Value < kMinSpeed || command.Value > kMaxSpeed)
        return "asks for a speed outside 0.25 to 8";
      return nullptr;
    case vkKey:
      command.Key = value;
      return IsKeyName(value) ? nullptr : "has no key name (such as Right or Home) as its value";
    case vkOptionalFile:
    case vkFile:
      // A bare "snapshot" never gets here, as ParseScriptItem returns earlier; "snapshot=" does,
      // and is refused for its empty name.
      command.File = value;
      return value.empty() ? "has no file name as its value" : nullptr;
    case vkVolume:
      // Read as a double, then tested for a fraction: "64" and "64.0" pass, "64.5" does not.
      if (!ParseSeconds(value, command.Value) || command.Value != std::floor(command.Value) ||
          command.Value < 0 || command.Value > kMaxScriptVolume)
        return "has no whole number from 0 to 128 as its value";
      return nullptr;
    case vkSize:
      return ParseSize(value, command.Width, command.Height)
                 ? nullptr
                 : "has no size WxH with sides from 1 to 16383 as its value";
  }
  return nullptr;
}

}  // namespace

TScriptCommand ParseScriptItem(const std::string& item, const TScriptLanguage& language) {
  // Only the first colon separates, so a value may contain more: "5:open=a:b" opens "a:b". A
  // semicolon can't be part of a value, because ParsePlayScript has already split there.
  const size_t colon = item.find(kTimeSeparator);
  if (colon == std::string::npos) Malformed(language, item, "has no time");
  TScriptCommand command;
  command.Text = rtl::Trim(item.substr(colon + 1));
  if (!ParseSeconds(rtl::Trim(item.substr(0, colon)), command.At) || command.At < 0 ||
      command.At > kMaxScriptSeconds)
    Malformed(language, item, "has no time from 0 to 1e9 seconds");
  const size_t equals = command.Text.find(kValueSeparator);
  // Without an equals sign the position is npos and substr takes the whole text as the name.
  // Spaces before the sign stay in the name, so "speed =2" names no command.
  const std::string name = command.Text.substr(0, equals);
  const auto* action = std::find_if(std::begin(kActions), std::end(kActions),
                                    [&](const TActionName& a) { return name == a.Name; });
  // The end test must come first, since action points at no row then. A command known to the table
  // but not to this language gets the same message as an unknown one.
  if (action == std::end(kActions) || !Has(language, action->Action))
    Malformed(language, item, "names no command");
  command.Action = action->Action;
  const bool hasValue = equals != std::string::npos;
  if (action->Value == vkNone && hasValue) Malformed(language, item, "takes no value");
  if (action->Value != vkNone && action->Value != vkOptionalFile && !hasValue)
    Malformed(language, item, "needs a value");
  // Only commands without a value and a bare optional file get this far without an equals sign;
  // their value fields keep the defaults.
  if (!hasValue) return command;
  if (const char* why = ParseValue(action->Value, command.Text.substr(equals + 1), command))
    Malformed(language, item, why);
  return command;
}

bool ParseSeconds(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The whole text must be used up: "1.5s" stops at the "s" and fails. std::from_chars takes no
  // leading space or plus sign but does accept "inf" and "nan", hence the finite test. Negative
  // numbers pass, so callers check the range; value may have changed even when the answer is
  // false.
  return !text.empty() && error == std::errc() && stop == end && std::isfinite(value);
}

bool ParseClockTime(const std::string& text, double& seconds) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t colon = text.find(':', start);
    // Empty parts are kept, so "", "1:" and "1::2" are refused by the empty test below.
    parts.push_back(
        text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() > 3) return false;
  double total = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    double value = 0;
    const bool last = i + 1 == parts.size();
    // Only the seconds may have a fraction; every part is a plain unsigned number.
    if (parts[i].empty() ||
        parts[i].find_first_not_of(last ? "0123456789." : "0123456789") != std::string::npos ||
        !ParseSeconds(parts[i], value))
      return false;
    // The first part has no upper limit: "90:00" is 5400 seconds, while "1:60" is refused.
    if (i > 0 && value >= 60) return false;
    // Each further part moves the earlier ones up by a factor of 60: "1:02:03.5" goes 1, 62,
    // 3723.5.
    total = total * 60 + value;
  }
  seconds = total;
  return true;
}

std::vector<TScriptCommand> ParsePlayScript(const std::string& script,
                                            const TScriptLanguage& language) {
  std::vector<TScriptCommand> commands;
  size_t start = 0;
  // start may equal the size, after a closing semicolon or for an empty script; that yields one
  // empty item, which is skipped. The next start lies past the size and ends the loop.
  while (start <= script.size()) {
    size_t end = script.find(kItemSeparator, start);
    if (end == std::string::npos) end = script.size();
    const std::string item = rtl::Trim(script.substr(start, end - start));
    if (!item.empty()) commands.push_back(ParseScriptItem(item, language));
    start = end + 1;
  }
  // Stable, so commands with equal times keep their written order: "5:pause;2:play;5:step" runs
  // play, pause, step.
  std::stable_sort(commands.begin(), commands.end(),
                   [](const TScriptCommand& a, const TScriptCommand& b) { return a.At < b.At; });
  return commands;
}
