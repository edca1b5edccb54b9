// The INI reader: integer and boolean readings, name matching, and saving that keeps the rest
// of the file as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "rtl/IniFile.h"
#include "rtl/SysUtils.h"
#include "TestSupport.h"

namespace {

// Each test writes a small INI file under its own temporary folder, opens a reader on it and
// checks what comes back, or the exact bytes left on disk after a save. SetUp only forms the path;
// Write creates the folder, so a test that skips Write starts with no file.
class IniFileTest : public rtltest::TTempDirTest {
 protected:
  void SetUp() override {
    // The base runs first because FPath is built from FDir.
    TTempDirTest::SetUp();
    FPath = FDir + "/config/Viewer.ini";
  }
  void Write(const std::string& text) {
    std::filesystem::create_directories(FDir + "/config");
    kvxtest::WriteFile(FPath, text);
  }
  std::string FPath;
};

TEST_F(IniFileTest, IntegerAndBooleanReadings) {
  Write(
      "; settings\n"
      "[COMMON]\n"
      "HKLM=yes\n"
      "Dec = 42 \n"
      "Neg=-7\n"
      "Hex=0x1F\n"
      "HexUpper=0XfF\n"
      "Zero=0x0\n"
      "Two=2\n"
      "Word=abc\n"
      "Empty=\n"
      "True=true\n");
  rtl::TBigIniFile ini(FPath);
  // -1 is the default passed in, so it marks text that gave no number: a word, an empty value or a
  // missing key. 0x1F reads as 1*16 + 15 = 31.
  const std::pair<const char*, int32_t> integers[] = {
      {"Dec", 42}, {"Neg", -7},  {"Hex", 31},   {"HexUpper", 255},
      {"Zero", 0}, {"Word", -1}, {"Empty", -1}, {"Missing", -1}};
  for (const auto& [key, expected] : integers)
    EXPECT_EQ(ini.ReadInteger("COMMON", key, -1), expected) << key;
  // Any non-zero number is true; text that is no number, even "yes" or "true", gives the default,
  // hence HKLM is tried with both.
  const struct {
    const char* key;
    bool def;
    bool expected;
  } booleans[] = {{"Two", false, true},    {"Hex", false, true},     {"Zero", true, false},
                  {"HKLM", false, false},  {"HKLM", true, true},     {"True", false, false},
                  {"Missing", true, true}, {"Missing", false, false}};
  for (const auto& b : booleans)
    EXPECT_EQ(ini.ReadBool("COMMON", b.key, b.def), b.expected) << b.key;
}

TEST_F(IniFileTest, NamesIgnoreCaseAndFirstEntryCounts) {
  Write("[Common]\r\n  hklm = 1 \r\nHKLM=0\r\n[other]\r\nkey=x\r\n");
  rtl::TBigIniFile ini(FPath);
  EXPECT_EQ(ini.ReadString("COMMON", "HKLM", "?"), "1");
  EXPECT_TRUE(ini.SectionExists("OTHER"));
  EXPECT_FALSE(ini.ValueExists("other", "missing"));
  EXPECT_EQ(ini.ReadString("Missing", "key", "def"), "def");
  rtl::TStringList names;
  ini.ReadSection("common", names);
  // The duplicate is listed once, in the first entry's spelling.
  EXPECT_EQ(names.Text(), "hklm\n");
  // The same list is reused: its old "hklm" must be gone afterwards.
  ini.ReadSections(names);
  EXPECT_EQ(names.Text(), "Common\nother\n");
}

TEST_F(IniFileTest, SavingKeepsOtherLinesLineEndsAndBom) {
  Write("\xEF\xBB\xBF; head\r\n[A]\r\nx=1\r\n; keep me\r\n\r\n[B]\r\ny=2\r\n");
  {
    rtl::TBigIniFile ini(FPath);
    ini.WriteString("a", "x", "one\ntwo");  // replaced in place, kept on one line
    ini.WriteBool("A", "Flag", true);       // added after A's last entry
    ini.WriteInteger("New", "N", -3);
    // Removing the last entry leaves the [B] header in place.
    ini.DeleteKey("B", "y");
    ini.UpdateFile();
  }
  // Flag lands below the comment but above the blank line that ends section A.
  EXPECT_EQ(kvxtest::ReadFile(FPath),
            "\xEF\xBB\xBF; head\r\n[A]\r\nx=one two\r\n; keep me\r\nFlag=1\r\n\r\n[B]\r\n"
            "[New]\r\nN=-3\r\n");
  rtl::TBigIniFile again(FPath);
  EXPECT_EQ(again.ReadInteger("NEW", "n", 0), -3);
}

TEST_F(IniFileTest, MissingFileReadsDefaultsAndIsCreatedOnSave) {
  {
    rtl::TBigIniFile ini(FPath);
    EXPECT_FALSE(ini.ReadBool("COMMON", "HKLM", false));
    EXPECT_EQ(ini.ReadString("COMMON", "HKLM", "def"), "def");
    // No UpdateFile call here, so the write rests on the destructor at the end of this scope.
    ini.WriteString("COMMON", "HKLM", "1");
  }  // pending changes are written when the reader goes away
  EXPECT_EQ(kvxtest::ReadFile(FPath), "[COMMON]\nHKLM=1\n");
}

}  // namespace
