// The key lists a user reads: `help play`, the README's key table and the manual page's KEYS
// each name every key of the players' one key table, written as people write keys; kvx-play's
// help and page every key it has.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "host/Commands.h"
#include "tests/common/CommandRun.h"
#include "review/KeyBindings.h"
#include "tests/common/FileContents.h"

namespace {

// How the documents write a key of the table (the keypad's / and * as the characters).
const std::map<std::string, std::string> kWrittenAs = {{"space", "space"},
                                                       {"Left", "Left"},
                                                       {"Right", "Right"},
                                                       {"Up", "Up"},
                                                       {"Down", "Down"},
                                                       {"bracketleft", "["},
                                                       {"bracketright", "]"},
                                                       {"f", "f"},
                                                       {"s", "s"},
                                                       {"g", "g"},
                                                       {"period", "."},
                                                       {"comma", ","},
                                                       {"Home", "Home"},
                                                       {"End", "End"},
                                                       {"9", "9"},
                                                       {"slash", "/"},
                                                       {"KP_Divide", "/"},
                                                       {"0", "0"},
                                                       {"asterisk", "*"},
                                                       {"KP_Multiply", "*"},
                                                       {"m", "m"},
                                                       {"q", "q"},
                                                       {"Escape", "Esc"},
                                                       {"braceleft", "{"},
                                                       {"braceright", "}"},
                                                       {"BackSpace", "Backspace"},
                                                       {"n", "n"},
                                                       {"greater", ">"},
                                                       {"p", "p"},
                                                       {"less", "<"}};

std::set<std::string> Words(const std::string& text) {
  std::set<std::string> words;
  std::stringstream in(text);
  for (std::string word; in >> word;) words.insert(word);
  return words;
}

// The words of the lines from the one that starts with first to the next empty line.
std::string Paragraph(const std::string& text, const std::string& first) {
  const size_t start = text.find("\n" + first);
  if (start == std::string::npos) return {};
  return text.substr(start, text.find("\n\n", start + 1) - start);
}

// `help play`'s keys: the words of its Keys paragraph.
std::set<std::string> HelpKeys() {
  std::ostringstream out, err;
  RunCommandLine({"help", "play"}, out, err);
  return Words(Paragraph(out.str(), "Keys ("));
}

// The README's key table: the first cell of each row, its keys in back quotes or bare, "(or"
// and the commas left out.
std::set<std::string> ReadmeKeys() {
  const std::string table =
      Paragraph(kvxtest::ReadFile(KVX_SOURCE_DIR "/README.md"), "| key | does |");
  std::set<std::string> keys;
  std::stringstream rows(table);
  for (std::string row; std::getline(rows, row);) {
    if (row.rfind("| ", 0) != 0) continue;
    std::string cell = row.substr(2, row.find(" |", 2) - 2);
    cell = std::regex_replace(cell, std::regex("`|\\(or |\\)|, "), " ");
    for (const std::string& key : Words(cell)) keys.insert(key);
  }
  return keys;
}

// A manual page's KEYS: the tag line after each .TP, its font requests and quotes left out.
std::set<std::string> ManualKeys(const std::string& program) {
  const std::string page = kvxtest::ReadFile(KVX_SOURCE_DIR "/packaging/man/" + program + ".1.in");
  const size_t start = page.find("\n.SH KEYS\n");
  if (start == std::string::npos) return {};
  std::stringstream lines(page.substr(start + 1, page.find("\n.SH ", start + 1) - start));
  std::set<std::string> keys;
  bool tag = false;
  for (std::string line; std::getline(lines, line);) {
    if (tag) {
      line = std::regex_replace(line, std::regex("^\\.[A-Z]+ |\"|\\\\-|\\\\f[A-Z]"), " ");
      for (const std::string& key : Words(line)) keys.insert(key);
    }
    tag = line.rfind(".TP", 0) == 0;
  }
  return keys;
}

TEST(KeyLists, HelpReadmeAndManualPageNameEveryKeyOfTheTable) {
  const std::set<std::string> help = HelpKeys(), readme = ReadmeKeys(),
                              manual = ManualKeys("kinovex-host");
  ASSERT_FALSE(help.empty());
  ASSERT_FALSE(readme.empty());
  ASSERT_FALSE(manual.empty());
  for (const std::string& name : BoundKeyNames()) {
    const auto written = kWrittenAs.find(name);
    ASSERT_NE(written, kWrittenAs.end()) << "say how the documents write the key " << name;
    EXPECT_TRUE(help.count(written->second)) << "help play lacks " << written->second;
    EXPECT_TRUE(readme.count(written->second))
        << "the README's key table lacks " << written->second;
    EXPECT_TRUE(manual.count(written->second)) << "the manual page's KEYS lack " << written->second;
  }
}

// kvx-play's help and page name every key it has: the table's, but for full screen, the typed
// jump, the volume steps and the list (it plays one file).
TEST(KeyLists, KvxPlaysHelpAndManualPageNameEveryKeyItHas) {
  const kvxtest::TCommandRun help =
      kvxtest::RunCommand(std::string(KVX_BIN_DIR) + "/kvx-play --help");
  ASSERT_EQ(help.ExitCode, 0);
  const std::set<std::string> helpKeys = Words(Paragraph(help.Out, "Keys in the window"));
  const std::set<std::string> manual = ManualKeys("kvx-play");
  ASSERT_FALSE(helpKeys.empty());
  ASSERT_FALSE(manual.empty());
  using enum TKeyAction;
  const std::set<TKeyAction> hostOnly = {kaFullScreen, kaGoToTyped, kaVolumeDown,
                                         kaVolumeUp,   kaNextFile,  kaPreviousFile};
  for (const std::string& name : BoundKeyNames()) {
    if (hostOnly.count(KeyBinding(name).Action)) continue;
    const std::string& written = kWrittenAs.at(name);
    EXPECT_TRUE(helpKeys.count(written)) << "kvx-play --help lacks " << written;
    EXPECT_TRUE(manual.count(written)) << "kvx-play's manual page lacks " << written;
  }
}

}  // namespace
