// The configuration store on a private registry folder ($KVX_REGISTRY_DIR) and a fake host
// folder: exe names, keys, absolute sections, the root switch from the INI file, the INI source
// with and without a file, unknown selectors, and values that persist into a fresh process.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rtl/Exception.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "support/ConfigManager.h"
#include "tests/common/ScratchFolder.h"

// Drives the process-wide ConfigStore through set-up, reads, writes and tear-down, and checks
// which source and which registry root answers. The fixture points the registry folder variable at
// scratch space before a test starts the store, and finalizes the store before it restores the
// variable. To check what other processes see, RunChildTest spawns this same executable with a
// filter for one ConfigStoreChild test and passes the fake executable path in the environment; the
// exit status carries the child's verdict back. Without that variable the child tests skip
// themselves.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Set in the re-executed child: the fake executable path whose stored values it reads back.
constexpr const char* kChildExeVariable = "KVX_CONFIG_READBACK_EXE";
// The fixture sets this with setenv, and RunChildTest copies the environment, so a child opens the
// same scratch registry as its parent.
constexpr const char* kRegistryDirVariable = "KVX_REGISTRY_DIR";
constexpr const char* kPersistSection = "Kinovex";
// Mixes non-ASCII letters with quotes, "=", ";", "#" and brackets, which carry meaning in
// INI-style text, so a store that fails to escape them loses or cuts the value.
constexpr const char* kUnicodeText = "Zürich – Ølkanal \"quoted\" = ; # [x]";

TEST(ConfigStoreNames, ExeNameDropsTheFirstOccurrenceOfTheExtension) {
  struct Case {
    const char* path;
    const char* exeName;
  } cases[] = {
      {"/opt/host/Viewer.EXE", "Viewer"},
      {"/opt/host/Viewer.exe", "Viewer"},
      {"/opt/host/a.exe.b.exe", "a.b.exe"},
      {"/opt/host/A.EXE.b.exe", "A.b.exe"},  // the first occurrence, whatever its case
      {"/usr/bin/kinovex-host", "kinovex-host"},
      {"/opt/my.app/viewer", "viewer"},  // a dot in the folder is no extension
      {"Viewer.EXE", "Viewer"},
  };
  // The extension comes from the last dot, but its first match in the name is what goes, ignoring
  // case: "a.exe.b.exe" has the extension ".exe" and becomes "a.b.exe", not "a.exe.b".
  for (const Case& c : cases) EXPECT_EQ(ConfigStore::ExeNameOf(c.path), c.exeName) << c.path;
}

TEST(ConfigStoreNames, AppKeyIniPathAndAbsoluteSections) {
  EXPECT_EQ(ConfigStore::AppKeyOf("Viewer"), "\\SOFTWARE\\Viewer\\");
  EXPECT_EQ(ConfigStore::IniPathOf("/opt/host/Viewer.EXE", "Viewer"),
            "/opt/host/config/Viewer.ini");
  const std::string appKey = "\\SOFTWARE\\Viewer\\";
  // The app key ends in a backslash, so a relative section is simply appended and an empty one
  // yields the key itself. A leading backslash marks a section as absolute and keeps the app key
  // out.
  EXPECT_EQ(ConfigStore::AbsoluteSection(appKey, "Kinovex"), "\\SOFTWARE\\Viewer\\Kinovex");
  EXPECT_EQ(ConfigStore::AbsoluteSection(appKey, ""), appKey);
  EXPECT_EQ(ConfigStore::AbsoluteSection(appKey, "\\Other\\Key"), "\\Other\\Key");
}

// A fake host folder holding the executable path and its config folder, and a private
// registry folder; the store is set up per test through Start().
class ConfigStoreTest : public ::testing::Test {
 protected:
  // The variable must be in place before Start, or the store would work on the registry folder of
  // whoever runs the tests. The config folder is made without an INI file; a test that needs one
  // writes it.
  void SetUp() override {
    fs::create_directories(FRoot / "host" / "config");
    fs::create_directories(FRoot / "registry");
    FSavedRegistryDir = rtl::GetEnv(kRegistryDirVariable);
    setenv(kRegistryDirVariable, (FRoot / "registry").c_str(), 1);
    FExePath = (FRoot / "host" / "Viewer.EXE").string();
  }
  void TearDown() override {
    // Some tests have already finalized the store and one never starts it, so this call must be
    // harmless when repeated or without a set-up.
    FinalizeConfigManager();
    // GetEnv answers empty text for an unset variable, so an empty saved value is restored by
    // unsetting.
    if (FSavedRegistryDir.empty())
      unsetenv(kRegistryDirVariable);
    else
      setenv(kRegistryDirVariable, FSavedRegistryDir.c_str(), 1);
  }

  void WriteIni(const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // following Start. Opening it also empties the file, so each call replaces the earlier
    // contents.
    std::ofstream(FRoot / "host" / "config" / "Viewer.ini") << text;
  }
  void Start() { InitializeConfigManager(FExePath); }
  bool RegistryFileExists(rtl::HKEY root) { return fs::exists(rtl::RegistryFilePath(root)); }

  kvxtest::TScratchFolder FScratch{"config"};
  // Initialized from FScratch, so it has to stay declared after it.
  const fs::path FRoot = FScratch.Path();
  std::string FExePath;
  std::string FSavedRegistryDir;
};

TEST_F(ConfigStoreTest, SetUpComputesTheKeysOfTheHostExecutable) {
  Start();
  EXPECT_EQ(ConfigStore::ExeName(), "Viewer");
  EXPECT_EQ(ConfigStore::AppKey(), "\\SOFTWARE\\Viewer\\");
  EXPECT_EQ(ConfigStore::IniPath(), (FRoot / "host" / "config" / "Viewer.ini").string());
  EXPECT_FALSE(ConfigStore::HasIniFile());
  FinalizeConfigManager();
  EXPECT_EQ(ConfigStore::AppKey(), "");
  InitializeConfigManager();  // the running executable
  // Comparing with the whole file name holds only while the test executable has no extension,
  // since ExeName would drop one.
  EXPECT_EQ(ConfigStore::ExeName(), rtl::ExtractFileName(rtl::ExecutablePath()));
}

TEST_F(ConfigStoreTest, HklmEntryChoosesTheRegistryRoot) {
  struct Case {
    const char* entry;
    rtl::HKEY root;
  } cases[] = {
      {"1", rtl::HKEY_LOCAL_MACHINE},    {"TRUE", rtl::HKEY_LOCAL_MACHINE},
      {"true", rtl::HKEY_LOCAL_MACHINE}, {"0x10", rtl::HKEY_LOCAL_MACHINE},
      {"yes", rtl::HKEY_CURRENT_USER},   {"0", rtl::HKEY_CURRENT_USER},
      {"", rtl::HKEY_CURRENT_USER},
  };
  // An entry counts as true when it is a nonzero number, hex included (0x10 is 16), or the word
  // "true" in any case; "yes" is neither. Each pass calls Start again without finalizing, so
  // set-up must read the INI file afresh every time.
  for (const Case& c : cases) {
    WriteIni(std::string("[COMMON]\nHKLM=") + c.entry + "\n");
    Start();
    EXPECT_TRUE(ConfigStore::HasIniFile());
    EXPECT_EQ(ConfigStore::RegistryRoot(), c.root) << "HKLM=" << c.entry;
  }
  fs::remove(FRoot / "host" / "config" / "Viewer.ini");
  Start();
  EXPECT_EQ(ConfigStore::RegistryRoot(), rtl::HKEY_CURRENT_USER);
}

TEST_F(ConfigStoreTest, ValuesLandUnderTheChosenRoot) {
  WriteIni("[COMMON]\nHKLM=1\n");
  Start();
  ConfigStore::WriteString(csRegistry, "Kinovex", "LAVVer", "64");
  EXPECT_TRUE(RegistryFileExists(rtl::HKEY_LOCAL_MACHINE));
  EXPECT_FALSE(RegistryFileExists(rtl::HKEY_CURRENT_USER));
  // A separate reader confirms the stored key and text without going through ConfigStore's own
  // lookup.
  rtl::TRegIniFile machine("");
  machine.SetRootKey(rtl::HKEY_LOCAL_MACHINE);
  EXPECT_EQ(machine.ReadString("\\SOFTWARE\\Viewer\\Kinovex", "LAVVer", ""), "64");
}

// The machine-wide file alone takes effect; the user's file overrides it value by value, and
// writes still go to the user's. With the INI file's HKLM the machine-wide file stands alone.
TEST_F(ConfigStoreTest, MachineWideValuesApplyWhereTheUserSetNone) {
  rtl::TRegIniFile machine("\\SOFTWARE\\Viewer");
  machine.SetRootKey(rtl::HKEY_LOCAL_MACHINE);
  machine.WriteString("\\SOFTWARE\\Viewer\\Kinovex", "LAVVer", "32");
  machine.WriteString("\\SOFTWARE\\Viewer\\Kinovex", "VerticalFlip", "1");
  machine.WriteString("\\SOFTWARE\\Viewer\\Kinovex", "Deinterlace", "0");
  rtl::TRegIniFile user("\\SOFTWARE\\Viewer");
  user.WriteString("\\SOFTWARE\\Viewer\\Kinovex", "VerticalFlip", "0");

  Start();
  std::string lavVer;
  ConfigStore::ReadString(csRegistry, "Kinovex", "LAVVer", lavVer, "");
  EXPECT_EQ(lavVer, "32");
  // The default 7 matches neither stored value, so 0 can only come from the user's entry, which
  // hides the machine-wide 1.
  EXPECT_EQ(ConfigStore::ReadInteger(csRegistry, "Kinovex", "VerticalFlip", 7), 0);
  EXPECT_FALSE(ConfigStore::ReadBool(csRegistry, "Kinovex", "Deinterlace", true));
  EXPECT_EQ(ConfigStore::ReadInteger(csRegistry, "Kinovex", "Missing", 7), 7);

  ConfigStore::WriteString(csRegistry, "Kinovex", "LAVVer", "64");
  ConfigStore::ReadString(csRegistry, "Kinovex", "LAVVer", lavVer, "");
  EXPECT_EQ(lavVer, "64");
  // The user object was opened before the store wrote, so it has to see values written through
  // another object. The machine-wide 32 stays beneath the user's 64.
  EXPECT_EQ(user.ReadString("\\SOFTWARE\\Viewer\\Kinovex", "LAVVer", ""), "64");
  EXPECT_EQ(machine.ReadString("\\SOFTWARE\\Viewer\\Kinovex", "LAVVer", ""), "32");

  WriteIni("[COMMON]\nHKLM=1\n");
  Start();
  // The user's 64 and 0 are still stored but no longer consulted, so the machine-wide 32 and 1
  // show through again.
  ConfigStore::ReadString(csRegistry, "Kinovex", "LAVVer", lavVer, "");
  EXPECT_EQ(lavVer, "32");
  EXPECT_EQ(ConfigStore::ReadInteger(csRegistry, "Kinovex", "VerticalFlip", 7), 1);
}

TEST_F(ConfigStoreTest, SectionsAreMadeAbsoluteUnderTheAppKey) {
  Start();
  std::string value;
  ConfigStore::WriteString(csRegistry, "\\SOFTWARE\\Viewer\\Kinovex", "absolute", "a");
  ConfigStore::ReadString(csRegistry, "Kinovex", "absolute", value, "");
  EXPECT_EQ(value, "a");
  ConfigStore::WriteString(csRegistry, "\\Other\\Key", "elsewhere", "b");
  ConfigStore::ReadString(csRegistry, "\\Other\\Key", "elsewhere", value, "");
  EXPECT_EQ(value, "b");
  ConfigStore::ReadString(csRegistry, "Other\\Key", "elsewhere", value, "none");
  EXPECT_EQ(value, "none");  // relative: \SOFTWARE\Viewer\Other\Key, another key
  // An empty section writes to the app key, which ends in a backslash; the read below names the
  // key without it, so both spellings must reach the same key.
  ConfigStore::WriteString(csRegistry, "", "top", "c");
  ConfigStore::ReadString(csRegistry, "\\SOFTWARE\\Viewer", "top", value, "");
  EXPECT_EQ(value, "c");
}

TEST_F(ConfigStoreTest, IniSourceReadsTheFile) {
  WriteIni(
      "[COMMON]\nHKLM=0\n"
      "[View]\nOne=1\nZero=0\nHex=0x1F\nTrueText=True\nFalseText=FALSE\nYes=yes\nName=Pipe 7\n");
  Start();
  struct Case {
    const char* ident;
    bool defaultValue;
    bool expected;
  } cases[] = {
      {"One", false, true},      {"Hex", false, true},       {"Zero", true, false},
      {"TrueText", false, true}, {"FalseText", true, false}, {"Yes", false, false},
      {"Missing", true, true},   {"Missing", false, false},
  };
  // Each row with a recognised value has a default opposite to its expected answer, so falling
  // back to the default would fail. The "Missing" rows ask with both defaults to show that the
  // default itself comes back.
  for (const Case& c : cases)
    EXPECT_EQ(ConfigStore::ReadBool(csIni, "View", c.ident, c.defaultValue), c.expected)
        << c.ident << " default " << c.defaultValue;
  EXPECT_EQ(ConfigStore::ReadInteger(csIni, "View", "Hex", -1), 31);
  // "Pipe 7" is not a number as a whole, so the default is answered and the 7 in it is not picked
  // out.
  EXPECT_EQ(ConfigStore::ReadInteger(csIni, "View", "Name", -1), -1);
  std::string value;
  ConfigStore::ReadString(csIni, "View", "Name", value, "");
  EXPECT_EQ(value, "Pipe 7");
  // INI sections are used as they stand, never prefixed, and never reach the registry.
  ConfigStore::ReadString(csRegistry, "View", "Name", value, "none");
  EXPECT_EQ(value, "none");
}

// A source with nothing to read (the INI source without its file, selectors the store does not
// know) answers every default and keeps every write out: no file appears, no value changes.
TEST_F(ConfigStoreTest, SourcesWithNothingToReadAnswerDefaultsAndWriteNothing) {
  struct TCase {
    const char* Name;
    bool WithIniFile;
    std::vector<uint8_t> Selectors;
    const char* StringAnswer;  // what ReadString leaves: the default, or the caller's text
  };
  const TCase cases[] = {
      {"INI source without its file", false, {csIni}, "default"},
      {"unknown selectors", true, {2, 7, 255}, "unchanged"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.WithIniFile) WriteIni("[Kinovex]\nName=ini\n");
    Start();
    // The same section and name hold a real registry value, so a source that wrongly fell through
    // to the registry would answer "registry" or overwrite it below.
    ConfigStore::WriteString(csRegistry, "Kinovex", "Name", "registry");
    for (uint8_t selector : c.Selectors) {
      const auto source = static_cast<TConfigSource>(selector);
      EXPECT_TRUE(ConfigStore::ReadBool(source, "Kinovex", "Name", true));
      EXPECT_FALSE(ConfigStore::ReadBool(source, "Kinovex", "Name", false));
      EXPECT_EQ(ConfigStore::ReadInteger(source, "Kinovex", "Name", 5), 5);
      std::string value = "unchanged";
      // The INI source without a file still assigns the default to the caller's string, while an
      // unknown selector leaves the string untouched. A caller passing such a selector therefore
      // keeps its old text.
      ConfigStore::ReadString(source, "Kinovex", "Name", value, "default");
      EXPECT_EQ(value, c.StringAnswer);
      ConfigStore::WriteString(source, "Kinovex", "Name", "overwritten");
      ConfigStore::WriteBool(source, "Kinovex", "Flag", true);
    }
    std::string value;
    ConfigStore::ReadString(csRegistry, "Kinovex", "Name", value, "");
    EXPECT_EQ(value, "registry");
    EXPECT_FALSE(ConfigStore::ReadBool(csRegistry, "Kinovex", "Flag", false));
    if (c.WithIniFile) {
      ConfigStore::ReadString(csIni, "Kinovex", "Name", value, "");
      EXPECT_EQ(value, "ini");
    } else {
      EXPECT_FALSE(fs::exists(ConfigStore::IniPath()));
    }
    FinalizeConfigManager();
    // Clears the INI file so that no later pass inherits it; removing a file that does not exist
    // is no error here.
    fs::remove(FRoot / "host" / "config" / "Viewer.ini");
  }
}

TEST_F(ConfigStoreTest, OperationsBeforeSetUpReadDefaultsAndRefuseWrites) {
  std::string value = "unchanged";
  ConfigStore::ReadString(csRegistry, "Kinovex", "LAVVer", value, "");
  EXPECT_EQ(value, "");
  EXPECT_TRUE(ConfigStore::ReadBool(csRegistry, "Kinovex", "Deinterlace", true));
  // Reads before set-up fall back quietly, but a write throws, so a value cannot be lost
  // unnoticed.
  EXPECT_THROW(ConfigStore::WriteString(csRegistry, "Kinovex", "LAVVer", "64"), rtl::Exception);
  EXPECT_FALSE(RegistryFileExists(rtl::HKEY_CURRENT_USER));
}

// Runs this test executable again with only the named child test and the fake executable
// named in the environment, and answers its exit status.
int RunChildTest(const std::string& testName, const std::string& exePath) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string(kChildExeVariable) + "=" + exePath);
  // The pointers lead into the strings of env, so env must be complete before they are collected:
  // a later push_back could move the strings and leave them dangling. The closing null ends the
  // list for posix_spawn.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = rtl::ExecutablePath();
  std::string filter = "--gtest_filter=ConfigStoreChild." + testName;
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns an error number instead of setting errno, so any nonzero result means that
  // no child was started.
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A child ended by a signal has no exit status and gives -1, which cannot be mistaken for the 0
  // of a passing run.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The child tests (ConfigStoreChild) only run when started by RunChildTest.
std::string ChildExePath() { return rtl::GetEnv(kChildExeVariable); }

TEST_F(ConfigStoreTest, ValuesPersistIntoAFreshProcess) {
  Start();
  ConfigStore::WriteBool(csRegistry, kPersistSection, "Deinterlace", true);
  ConfigStore::WriteBool(csRegistry, kPersistSection, "VerticalFlip", false);
  ConfigStore::WriteString(csRegistry, kPersistSection, "LAVVer", "64");
  ConfigStore::WriteString(csRegistry, kPersistSection, "Count", "-42");
  ConfigStore::WriteString(csRegistry, kPersistSection, "Text", kUnicodeText);
  ConfigStore::WriteString(csRegistry, kPersistSection, "Empty", "");
  ConfigStore::WriteString(csRegistry, "\\Other\\Key", "Absolute", "yes");
  // The store is closed before the child starts, so the child can only find what has really been
  // written out.
  FinalizeConfigManager();
  EXPECT_EQ(RunChildTest("ReadsValuesWrittenByAnotherProcess", FExePath), 0);
}

TEST_F(ConfigStoreTest, WritesOfAnotherProcessMeanwhileAreKept) {
  Start();
  ConfigStore::WriteString(csRegistry, kPersistSection, "Before", "parent");
  ASSERT_EQ(RunChildTest("WritesWhileAnotherProcessHasTheStoreOpen", FExePath), 0);
  // The parent's store has stayed open since before the child wrote. Saving from a stale copy here
  // would erase "Child", so this write has to merge with what is now on disk.
  ConfigStore::WriteString(csRegistry, kPersistSection, "After", "parent");
  std::string value;
  for (const char* ident : {"Before", "Child", "After"}) {
    ConfigStore::ReadString(csRegistry, kPersistSection, ident, value, "lost");
    EXPECT_NE(value, "lost") << ident;
  }
}

TEST(ConfigStoreChild, ReadsValuesWrittenByAnotherProcess) {
  const std::string exePath = ChildExePath();
  // In an ordinary run the variable is unset, and going on would open the store without the
  // fixture's scratch registry.
  if (exePath.empty()) GTEST_SKIP() << "runs as a child of another test";
  InitializeConfigManager(exePath);
  // Both booleans are read with the default opposite to the stored value, so a lost entry fails
  // the check.
  EXPECT_TRUE(ConfigStore::ReadBool(csRegistry, kPersistSection, "Deinterlace", false));
  EXPECT_FALSE(ConfigStore::ReadBool(csRegistry, kPersistSection, "VerticalFlip", true));
  EXPECT_EQ(ConfigStore::ReadInteger(csRegistry, kPersistSection, "Count", 0), -42);
  EXPECT_EQ(ConfigStore::ReadInteger(csRegistry, kPersistSection, "LAVVer", 0), 64);
  struct Case {
    const char* section;
    const char* ident;
    const char* expected;
  } cases[] = {
      {kPersistSection, "LAVVer", "64"},
      {kPersistSection, "Deinterlace", "1"},  // booleans are stored as 1 and 0
      {kPersistSection, "VerticalFlip", "0"},
      {kPersistSection, "Text", kUnicodeText},
      {kPersistSection, "Empty", ""},
      {"\\Other\\Key", "Absolute", "yes"},
  };
  for (const Case& c : cases) {
    std::string value;
    // The default "missing" tells an absent entry from "Empty", which was stored as empty text and
    // must come back as such.
    ConfigStore::ReadString(csRegistry, c.section, c.ident, value, "missing");
    EXPECT_EQ(value, c.expected) << c.ident;
  }
  FinalizeConfigManager();
}

TEST(ConfigStoreChild, WritesWhileAnotherProcessHasTheStoreOpen) {
  const std::string exePath = ChildExePath();
  if (exePath.empty()) GTEST_SKIP() << "runs as a child of another test";
  InitializeConfigManager(exePath);
  // The same executable path gives the same app key, so this lands beside the parent's "Before"
  // while the parent waits in waitpid.
  ConfigStore::WriteString(csRegistry, kPersistSection, "Child", "child");
  FinalizeConfigManager();
}

}  // namespace
