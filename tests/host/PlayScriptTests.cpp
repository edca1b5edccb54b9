// The play command's script: commands with and without values in time order, and malformed
// scripts refused with the faulty item named.
#include <gtest/gtest.h>

#include "host/PlayScript.h"
#include "rtl/Exception.h"

namespace {

// Feeds script texts and typed clock times to the two parsers and compares the results with
// tables. ParsePlayScript either returns the commands sorted by time or raises an exception whose
// message quotes the faulty item. ParseClockTime reports failure through its return value and
// hands the seconds back through its second argument.
TEST(PlayScript, ParsesEveryCommandInTimeOrder) {
  // The items are out of order and carry stray blanks on purpose: 3:quit is written first and must
  // come out last, 0:play is written fifth and must come out first.
  const std::vector<TScriptCommand> commands =
      ParsePlayScript(" 3:quit; 0.5:pause;1:seek=2.5;1:speed=2 ;0:play;2:fullscreen;2.25:snapshot;"
                      "2.5:step;2.5:back;2.75:goto=1.04;2.75:key=Right");
  const struct {
    double at;
    TScriptAction action;
    double value;
  } expected[] = {
      {0, TScriptAction::saPlay, 0},         {0.5, TScriptAction::saPause, 0},
      {1, TScriptAction::saSeek, 2.5},       {1, TScriptAction::saSpeed, 2},  // written order kept
      {2, TScriptAction::saFullScreen, 0},   {2.25, TScriptAction::saSnapshot, 0},
      {2.5, TScriptAction::saStep, 0},       {2.5, TScriptAction::saBack, 0},
      {2.75, TScriptAction::saGoto, 1.04},   {2.75, TScriptAction::saKey, 0},
      {3, TScriptAction::saQuit, 0},
  };
  // Must stop the test on a mismatch, as the loop and the fixed indexes below rely on the count.
  ASSERT_EQ(commands.size(), std::size(expected));
  for (size_t i = 0; i < commands.size(); ++i) {
    EXPECT_EQ(commands[i].At, expected[i].at) << i;
    EXPECT_EQ(commands[i].Action, expected[i].action) << i;
    EXPECT_EQ(commands[i].Value, expected[i].value) << i;
  }
  EXPECT_EQ(commands[2].Text, "seek=2.5");
  // A key command keeps its name in Key, and its Value stays 0.
  EXPECT_EQ(commands[9].Key, "Right");
  EXPECT_TRUE(ParsePlayScript("").empty());
}

TEST(PlayScript, RefusesMalformedItemsNamingThem) {
  const struct {
    const char* script;
    // Only a part of the message, searched for within the whole.
    const char* message;
  } cases[] = {
      {"pause", "\"pause\" has no time"},
      {"x:pause", "\"x:pause\" has no time of zero seconds or more"},
      {"-1:pause", "has no time of zero seconds or more"},
      {"1:stop", "\"1:stop\" names no command"},
      {"1:seek", "\"1:seek\" needs a value"},
      {"1:pause=2", "takes no value"},
      {"1:seek=soon", "has no number as its value"},
      {"1:seek=-3", "seeks before the start"},
      {"1:goto=-0.04", "seeks before the start"},
      {"1:step=2", "takes no value"},
      {"1:goto", "needs a value"},
      {"1:key", "\"1:key\" needs a value"},
      {"1:key=", "has no key name (such as Right or Home) as its value"},
      {"1:key=Page Down", "has no key name"},
      {"1:key=-", "has no key name"},
      {"1:speed=0.1", "asks for a speed outside 0.25 to 8"},
      {"1:speed=9", "asks for a speed outside 0.25 to 8"},
      {"1:play;nan:pause", "\"nan:pause\" has no time of zero seconds or more"},
  };
  for (const auto& c : cases) {
    try {
      ParsePlayScript(c.script);
      ADD_FAILURE() << c.script << " was accepted";
    } catch (const rtl::Exception& e) {
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << c.script << ": " << e.Message();
    }
  }
}

// Fields weigh 60 each: 12:31.4 is 12 * 60 + 31.4 = 751.4, and 1:02:31 is 3600 + 120 + 31 = 3751.
// A first field may exceed 59, a later one may not, so 1:60 is refused. Only the last field takes
// a fraction, and exponents are not accepted.
TEST(PlayScript, ClockTimesAsTypedForAJump) {
  const struct {
    const char* text;
    bool valid;
    double seconds;
  } cases[] = {
      {"751.4", true, 751.4}, {"12:31.4", true, 751.4}, {"1:02:31", true, 3751},
      {"0:00.04", true, 0.04}, {"0", true, 0},
      {"", false, 0},         {"12:", false, 0},        {":5", false, 0},
      {"1:60", false, 0},     {"1.5:10", false, 0},     {"1:2:3:4", false, 0},
      {"-5", false, 0},       {"12:3x", false, 0},      {"1e3", false, 0},
  };
  for (const auto& c : cases) {
    double seconds = -1;
    EXPECT_EQ(ParseClockTime(c.text, seconds), c.valid) << c.text;
    // After a refusal the seconds are left unchecked, so callers should look at the return value
    // first.
    if (c.valid) {
      EXPECT_DOUBLE_EQ(seconds, c.seconds) << c.text;
    }
  }
}

}  // namespace
