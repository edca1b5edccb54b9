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

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Set in the re-executed child: the fake executable path whose stored values it reads back.
constexpr const char* CHILD_EXE_VARIABLE = "KVX_CONFIG_READBACK_EXE";
constexpr const char* REGISTRY_DIR_VARIABLE = "KVX_REGISTRY_DIR";
constexpr const char* PERSIST_SECTION = "Kinovex";
constexpr const char* UNICODE_TEXT = "Zürich – Ølkanal \"quoted\" = ; # [x]";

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
  for (const Case& c : cases) EXPECT_EQ(ConfigStore::ExeNameOf(c.path), c.exeName) << c.path;
}

TEST(ConfigStoreNames, AppKeyIniPathAndAbsoluteSections) {
  EXPECT_EQ(ConfigStore::AppKeyOf("Viewer"), "\\SOFTWARE\\Viewer\\");
  EXPECT_EQ(ConfigStore::IniPathOf("/opt/host/Viewer.EXE", "Viewer"),
            "/opt/host/config/Viewer.ini");
  const std::string appKey = "\\SOFTWARE\\Viewer\\";
  EXPECT_EQ(ConfigStore::AbsoluteSection(appKey, "Kinovex"), "\\SOFTWARE\\Viewer\\Kinovex");
  EXPECT_EQ(ConfigStore::AbsoluteSection(appKey, ""), appKey);
  EXPECT_EQ(ConfigStore::AbsoluteSection(appKey, "\\Other\\Key"), "\\Other\\Key");
}

// A fake host folder holding the executable path and its config folder, and a private
// registry folder; the store is set up per test through Start().
class ConfigStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "host" / "config");
    fs::create_directories(root_ / "registry");
    savedRegistryDir_ = rtl::GetEnv(REGISTRY_DIR_VARIABLE);
    setenv(REGISTRY_DIR_VARIABLE, (root_ / "registry").c_str(), 1);
    exePath_ = (root_ / "host" / "Viewer.EXE").string();
  }
  void TearDown() override {
    FinalizeConfigManager();
    if (savedRegistryDir_.empty())
      unsetenv(REGISTRY_DIR_VARIABLE);
    else
      setenv(REGISTRY_DIR_VARIABLE, savedRegistryDir_.c_str(), 1);
  }

  void WriteIni(const std::string& text) {
    std::ofstream(root_ / "host" / "config" / "Viewer.ini") << text;
  }
  void Start() { InitializeConfigManager(exePath_); }
  bool RegistryFileExists(rtl::HKEY root) { return fs::exists(rtl::RegistryFilePath(root)); }

  kvxtest::TScratchFolder scratch_{"config"};
  const fs::path root_ = scratch_.Path();
  std::string exePath_;
  std::string savedRegistryDir_;
};

TEST_F(ConfigStoreTest, SetUpComputesTheKeysOfTheHostExecutable) {
  Start();
  EXPECT_EQ(ConfigStore::ExeName(), "Viewer");
  EXPECT_EQ(ConfigStore::AppKey(), "\\SOFTWARE\\Viewer\\");
  EXPECT_EQ(ConfigStore::IniPath(), (root_ / "host" / "config" / "Viewer.ini").string());
  EXPECT_FALSE(ConfigStore::HasIniFile());
  FinalizeConfigManager();
  EXPECT_EQ(ConfigStore::AppKey(), "");
  InitializeConfigManager();  // the running executable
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
  for (const Case& c : cases) {
    WriteIni(std::string("[COMMON]\nHKLM=") + c.entry + "\n");
    Start();
    EXPECT_TRUE(ConfigStore::HasIniFile());
    EXPECT_EQ(ConfigStore::RegistryRoot(), c.root) << "HKLM=" << c.entry;
  }
  fs::remove(root_ / "host" / "config" / "Viewer.ini");
  Start();
  EXPECT_EQ(ConfigStore::RegistryRoot(), rtl::HKEY_CURRENT_USER);
}

TEST_F(ConfigStoreTest, ValuesLandUnderTheChosenRoot) {
  WriteIni("[COMMON]\nHKLM=1\n");
  Start();
  ConfigStore::WriteString(csRegistry, "Kinovex", "LAVVer", "64");
  EXPECT_TRUE(RegistryFileExists(rtl::HKEY_LOCAL_MACHINE));
  EXPECT_FALSE(RegistryFileExists(rtl::HKEY_CURRENT_USER));
  rtl::TRegIniFile machine("");
  machine.SetRootKey(rtl::HKEY_LOCAL_MACHINE);
  EXPECT_EQ(machine.ReadString("\\SOFTWARE\\Viewer\\Kinovex", "LAVVer", ""), "64");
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
  for (const Case& c : cases)
    EXPECT_EQ(ConfigStore::ReadBool(csIni, "View", c.ident, c.defaultValue), c.expected)
        << c.ident << " default " << c.defaultValue;
  EXPECT_EQ(ConfigStore::ReadInteger(csIni, "View", "Hex", -1), 31);
  EXPECT_EQ(ConfigStore::ReadInteger(csIni, "View", "Name", -1), -1);
  std::string value;
  ConfigStore::ReadString(csIni, "View", "Name", value, "");
  EXPECT_EQ(value, "Pipe 7");
  // INI sections are used as they stand, never prefixed, and never reach the registry.
  ConfigStore::ReadString(csRegistry, "View", "Name", value, "none");
  EXPECT_EQ(value, "none");
}

TEST_F(ConfigStoreTest, WithoutIniFileTheIniSourceAnswersDefaults) {
  Start();
  EXPECT_TRUE(ConfigStore::ReadBool(csIni, "COMMON", "HKLM", true));
  EXPECT_FALSE(ConfigStore::ReadBool(csIni, "COMMON", "HKLM", false));
  EXPECT_EQ(ConfigStore::ReadInteger(csIni, "COMMON", "Count", 17), 17);
  std::string value = "old";
  ConfigStore::ReadString(csIni, "COMMON", "Name", value, "default");
  EXPECT_EQ(value, "default");
  ConfigStore::WriteString(csIni, "COMMON", "Name", "x");
  ConfigStore::WriteBool(csIni, "COMMON", "Flag", true);
  EXPECT_FALSE(fs::exists(ConfigStore::IniPath()));
}

TEST_F(ConfigStoreTest, UnknownSourceReadsDefaultsAndWritesNothing) {
  WriteIni("[Kinovex]\nName=ini\n");
  Start();
  ConfigStore::WriteString(csRegistry, "Kinovex", "Name", "registry");
  for (uint8_t selector : {2, 7, 255}) {
    const auto source = static_cast<TConfigSource>(selector);
    EXPECT_TRUE(ConfigStore::ReadBool(source, "Kinovex", "Name", true));
    EXPECT_EQ(ConfigStore::ReadInteger(source, "Kinovex", "Name", 5), 5);
    std::string value = "unchanged";
    ConfigStore::ReadString(source, "Kinovex", "Name", value, "default");
    EXPECT_EQ(value, "unchanged");
    ConfigStore::WriteString(source, "Kinovex", "Name", "overwritten");
    ConfigStore::WriteBool(source, "Kinovex", "Flag", true);
  }
  std::string value;
  ConfigStore::ReadString(csRegistry, "Kinovex", "Name", value, "");
  EXPECT_EQ(value, "registry");
  ConfigStore::ReadString(csIni, "Kinovex", "Name", value, "");
  EXPECT_EQ(value, "ini");
  EXPECT_FALSE(ConfigStore::ReadBool(csRegistry, "Kinovex", "Flag", false));
}

TEST_F(ConfigStoreTest, OperationsBeforeSetUpReadDefaultsAndRefuseWrites) {
  std::string value = "unchanged";
  ConfigStore::ReadString(csRegistry, "Kinovex", "LAVVer", value, "");
  EXPECT_EQ(value, "");
  EXPECT_TRUE(ConfigStore::ReadBool(csRegistry, "Kinovex", "Deinterlace", true));
  EXPECT_THROW(ConfigStore::WriteString(csRegistry, "Kinovex", "LAVVer", "64"), rtl::Exception);
  EXPECT_FALSE(RegistryFileExists(rtl::HKEY_CURRENT_USER));
}

// Runs this test executable again with only the named child test and the fake executable
// named in the environment, and answers its exit status.
int RunChildTest(const std::string& testName, const std::string& exePath) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string(CHILD_EXE_VARIABLE) + "=" + exePath);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = rtl::ExecutablePath();
  std::string filter = "--gtest_filter=ConfigStoreChild." + testName;
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The child tests (ConfigStoreChild) only run when started by RunChildTest.
std::string ChildExePath() { return rtl::GetEnv(CHILD_EXE_VARIABLE); }

TEST_F(ConfigStoreTest, ValuesPersistIntoAFreshProcess) {
  Start();
  ConfigStore::WriteBool(csRegistry, PERSIST_SECTION, "Deinterlace", true);
  ConfigStore::WriteBool(csRegistry, PERSIST_SECTION, "VerticalFlip", false);
  ConfigStore::WriteString(csRegistry, PERSIST_SECTION, "LAVVer", "64");
  ConfigStore::WriteString(csRegistry, PERSIST_SECTION, "Count", "-42");
  ConfigStore::WriteString(csRegistry, PERSIST_SECTION, "Text", UNICODE_TEXT);
  ConfigStore::WriteString(csRegistry, PERSIST_SECTION, "Empty", "");
  ConfigStore::WriteString(csRegistry, "\\Other\\Key", "Absolute", "yes");
  FinalizeConfigManager();
  EXPECT_EQ(RunChildTest("ReadsValuesWrittenByAnotherProcess", exePath_), 0);
}

TEST_F(ConfigStoreTest, WritesOfAnotherProcessMeanwhileAreKept) {
  Start();
  ConfigStore::WriteString(csRegistry, PERSIST_SECTION, "Before", "parent");
  ASSERT_EQ(RunChildTest("WritesWhileAnotherProcessHasTheStoreOpen", exePath_), 0);
  ConfigStore::WriteString(csRegistry, PERSIST_SECTION, "After", "parent");
  std::string value;
  for (const char* ident : {"Before", "Child", "After"}) {
    ConfigStore::ReadString(csRegistry, PERSIST_SECTION, ident, value, "lost");
    EXPECT_NE(value, "lost") << ident;
  }
}

TEST(ConfigStoreChild, ReadsValuesWrittenByAnotherProcess) {
  const std::string exePath = ChildExePath();
  if (exePath.empty()) GTEST_SKIP() << "runs as a child of another test";
  InitializeConfigManager(exePath);
  EXPECT_TRUE(ConfigStore::ReadBool(csRegistry, PERSIST_SECTION, "Deinterlace", false));
  EXPECT_FALSE(ConfigStore::ReadBool(csRegistry, PERSIST_SECTION, "VerticalFlip", true));
  EXPECT_EQ(ConfigStore::ReadInteger(csRegistry, PERSIST_SECTION, "Count", 0), -42);
  EXPECT_EQ(ConfigStore::ReadInteger(csRegistry, PERSIST_SECTION, "LAVVer", 0), 64);
  struct Case {
    const char* section;
    const char* ident;
    const char* expected;
  } cases[] = {
      {PERSIST_SECTION, "LAVVer", "64"},
      {PERSIST_SECTION, "Deinterlace", "1"},  // booleans are stored as 1 and 0
      {PERSIST_SECTION, "VerticalFlip", "0"},
      {PERSIST_SECTION, "Text", UNICODE_TEXT},
      {PERSIST_SECTION, "Empty", ""},
      {"\\Other\\Key", "Absolute", "yes"},
  };
  for (const Case& c : cases) {
    std::string value;
    ConfigStore::ReadString(csRegistry, c.section, c.ident, value, "missing");
    EXPECT_EQ(value, c.expected) << c.ident;
  }
  FinalizeConfigManager();
}

TEST(ConfigStoreChild, WritesWhileAnotherProcessHasTheStoreOpen) {
  const std::string exePath = ChildExePath();
  if (exePath.empty()) GTEST_SKIP() << "runs as a child of another test";
  InitializeConfigManager(exePath);
  ConfigStore::WriteString(csRegistry, PERSIST_SECTION, "Child", "child");
  FinalizeConfigManager();
}

}  // namespace
