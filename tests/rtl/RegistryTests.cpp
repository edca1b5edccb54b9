// The registry store: key addressing, value texts, file locations, two processes writing at
// once, and corrupt or unusable files.
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>


#include "rtl/Exception.h"
#include "rtl/Registry.h"
#include "rtl/SysUtils.h"
#include "TestSupport.h"

namespace {


class RegistryTest : public rtltest::TTempDirTest {
 protected:
  void SetUp() override {
    TTempDirTest::SetUp();
    rtl::SetEnv("KVX_REGISTRY_DIR", FDir);
  }
  void TearDown() override {
    unsetenv("KVX_REGISTRY_DIR");
    TTempDirTest::TearDown();
  }
  std::string UserFile() const { return FDir + "/HKEY_CURRENT_USER.reg"; }
  std::vector<std::string> CorruptCopies() const {
    std::vector<std::string> found;
    for (const auto& e : rtl::ListDirectory(FDir))
      if (e.Name.rfind("HKEY_CURRENT_USER.reg.corrupt-", 0) == 0) found.push_back(FDir + "/" + e.Name);
    return found;
  }
};

TEST_F(RegistryTest, FileLocations) {
  EXPECT_EQ(rtl::RegistryFilePath(rtl::HKEY_CURRENT_USER), UserFile());
  EXPECT_EQ(rtl::RegistryFilePath(rtl::HKEY_LOCAL_MACHINE), FDir + "/HKEY_LOCAL_MACHINE.reg");
  EXPECT_EQ(rtl::RegistryFilePath(0x80000000), "");
  unsetenv("KVX_REGISTRY_DIR");
  std::string savedXdg = rtl::GetEnv("XDG_CONFIG_HOME");
  rtl::SetEnv("XDG_CONFIG_HOME", "/cfg/");
  EXPECT_EQ(rtl::RegistryFilePath(rtl::HKEY_CURRENT_USER), "/cfg/kinovex-registry/HKEY_CURRENT_USER.reg");
  rtl::SetEnv("XDG_CONFIG_HOME", "relative");
  EXPECT_EQ(rtl::RegistryFilePath(rtl::HKEY_CURRENT_USER),
            rtl::IncludeTrailingPathDelimiter(rtl::GetEnv("HOME")) +
                ".config/kinovex-registry/HKEY_CURRENT_USER.reg");
  EXPECT_EQ(rtl::RegistryFilePath(rtl::HKEY_LOCAL_MACHINE), "/etc/kinovex-registry/HKEY_LOCAL_MACHINE.reg");
  if (savedXdg.empty())
    unsetenv("XDG_CONFIG_HOME");
  else
    rtl::SetEnv("XDG_CONFIG_HOME", savedXdg);
}

TEST_F(RegistryTest, SectionsAddressKeysFromOpenedKeyOrRoot) {
  rtl::TRegIniFile reg("\\SOFTWARE\\Viewer\\");
  reg.WriteString("Kinovex", "LAVVer", "64");
  reg.WriteInteger("", "Top", -5);
  reg.WriteBool("\\Other\\Key", "Flag", true);
  EXPECT_EQ(reg.ReadString("kinovex", "lavver", "?"), "64");  // keys and names ignore case
  EXPECT_EQ(reg.ReadInteger("\\software\\VIEWER", "Top", 0), -5);
  EXPECT_TRUE(reg.ReadBool("\\Other\\Key", "Flag", false));
  EXPECT_TRUE(reg.KeyExists("\\Other"));
  EXPECT_FALSE(reg.ValueExists("Kinovex", "Flag"));

  reg.SetRootKey(rtl::HKEY_CURRENT_USER);  // the opened key becomes the root
  EXPECT_EQ(reg.ReadString("SOFTWARE\\Viewer\\Kinovex", "LAVVer", "?"), "64");
  EXPECT_EQ(reg.ReadString("\\SOFTWARE\\Viewer\\Kinovex", "LAVVer", "?"), "64");
  EXPECT_EQ(reg.ReadString("Kinovex", "LAVVer", "missing"), "missing");

  std::string text = kvxtest::ReadFile(UserFile());  // every value is stored as text
  EXPECT_NE(text.find("[\\SOFTWARE\\Viewer\\Kinovex]\nLAVVer=64\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Top=-5\n"), std::string::npos);
  EXPECT_NE(text.find("Flag=1\n"), std::string::npos);

  reg.SetRootKey(rtl::HKEY_LOCAL_MACHINE);  // the other root has its own file
  EXPECT_EQ(reg.ReadString("SOFTWARE\\Viewer\\Kinovex", "LAVVer", "none"), "none");
  reg.WriteString("SOFTWARE\\Viewer\\Kinovex", "LAVVer", "32");
  EXPECT_TRUE(rtl::FileExists(FDir + "/HKEY_LOCAL_MACHINE.reg"));
}

TEST_F(RegistryTest, IntegerAndBooleanReadings) {
  rtl::TRegIniFile reg("\\K");
  const std::pair<const char*, int32_t> cases[] = {
      {"12", 12}, {"-3", -3}, {"0x10", 16}, {"$ff", 255}, {"abc", 77}, {"", 77}, {"1.5", 77}};
  for (const auto& [text, expected] : cases) {
    reg.WriteString("", "V", text);
    EXPECT_EQ(reg.ReadInteger("", "V", 77), expected) << text;
  }
  reg.WriteString("", "B", "2");
  EXPECT_TRUE(reg.ReadBool("", "B", false));
  reg.WriteBool("", "B", false);
  EXPECT_FALSE(reg.ReadBool("", "B", true));
  reg.WriteString("", "B", "yes");
  EXPECT_TRUE(reg.ReadBool("", "B", true));  // no number: the default
  EXPECT_FALSE(reg.ReadBool("", "B", false));
  EXPECT_TRUE(reg.ReadBool("", "Missing", true));
}

TEST_F(RegistryTest, AnyTextSurvivesTheFile) {
  rtl::TRegIniFile reg("\\S");
  const std::pair<const char*, const char*> values[] = {
      {"a=b", "x=y"},          {"[x]", "line1\nline2\r\n"}, {";c", "%41 100%"},
      {"#d", " padded \t"},    {"", "default value"},       {"Umlaut \xC3\xA4", "C:\\Tools\\filters\\"}};
  for (const auto& [name, value] : values) reg.WriteString("Odd]Key", name, value);
  rtl::TStringList names;
  reg.ReadSection("Odd]Key", names);
  EXPECT_EQ(names.Count(), 6);
  for (const auto& [name, value] : values) EXPECT_EQ(reg.ReadString("Odd]Key", name, "?"), value) << name;
  reg.DeleteKey("Odd]Key", "a=b");
  EXPECT_FALSE(reg.ValueExists("Odd]Key", "a=b"));
  reg.EraseSection("");
  EXPECT_FALSE(reg.KeyExists("Odd]Key"));
}

TEST_F(RegistryTest, TwoWriterProcessesLoseNothing) {
  constexpr int kWriters = 2, kValues = 150;
  pid_t children[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    children[w] = fork();
    ASSERT_GE(children[w], 0);
    if (children[w] == 0) {
      int status = 0;
      try {
        rtl::TRegIniFile reg("\\SOFTWARE\\Viewer");
        for (int i = 0; i < kValues; ++i) {
          reg.WriteInteger("Kinovex", "w" + std::to_string(w) + "_" + std::to_string(i), i);
          reg.WriteString("Kinovex", "Shared", std::to_string(w));
        }
      } catch (...) {
        status = 1;
      }
      _exit(status);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  rtl::TRegIniFile reg("\\SOFTWARE\\Viewer");
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kValues; ++i)
      ASSERT_EQ(reg.ReadInteger("Kinovex", "w" + std::to_string(w) + "_" + std::to_string(i), -1), i)
          << w << "/" << i;
  std::string shared = reg.ReadString("Kinovex", "Shared", "?");
  EXPECT_TRUE(shared == "0" || shared == "1") << shared;
  EXPECT_TRUE(CorruptCopies().empty());
  for (const auto& e : rtl::ListDirectory(FDir))  // no temporary file is left behind
    EXPECT_EQ(e.Name.find(".tmp-"), std::string::npos) << e.Name;
}

TEST_F(RegistryTest, CorruptFileReadsEmptyAndIsKeptAsideOnWrite) {
  const char* corrupt[] = {
      "garbage without structure\n",
      "Orphan=value before any key\n",
      "[\\Unterminated\nA=1\n",
      "[\\K]\nBad=%ZZ\n",
      "[\\K]\nA=1\n\x01\x02\x03",
  };
  for (const char* content : corrupt) {
    for (const auto& entry : std::filesystem::directory_iterator(FDir)) std::filesystem::remove(entry);
    kvxtest::WriteFile(UserFile(), content);
    rtl::TRegIniFile reg("\\K");
    EXPECT_EQ(reg.ReadString("", "A", "def"), "def") << content;
    reg.WriteString("", "New", "v");
    EXPECT_EQ(reg.ReadString("", "New", "?"), "v");
    auto copies = CorruptCopies();
    ASSERT_EQ(copies.size(), 1u) << content;
    EXPECT_EQ(kvxtest::ReadFile(copies[0]), content);
  }
}

TEST_F(RegistryTest, UnusableLocationsFailClearly) {
  std::string blocker = FDir + "/file";
  kvxtest::WriteFile(blocker, "x");
  rtl::SetEnv("KVX_REGISTRY_DIR", blocker + "/sub");  // a folder that cannot be created
  rtl::TRegIniFile reg("\\K");
  EXPECT_EQ(reg.ReadString("", "A", "def"), "def");
  try {
    reg.WriteString("", "A", "1");
    FAIL() << "write reported success";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message().rfind("Failed to set data for 'A': ", 0), 0u) << e.Message();
  }
  rtl::SetEnv("KVX_REGISTRY_DIR", FDir + "/new/nested");  // a missing folder is created
  reg.WriteString("", "A", "1");
  EXPECT_EQ(reg.ReadString("", "A", "?"), "1");
  rtl::SetEnv("KVX_REGISTRY_DIR", FDir);
  ASSERT_EQ(mkdir(UserFile().c_str(), 0755), 0);  // the file's name taken by a folder
  EXPECT_EQ(reg.ReadString("", "A", "def"), "def");
  EXPECT_THROW(reg.WriteString("", "A", "1"), rtl::Exception);
  ASSERT_EQ(rmdir(UserFile().c_str()), 0);
  ASSERT_EQ(mkfifo(UserFile().c_str(), 0644), 0);  // ... or by a FIFO: no read may block on it
  EXPECT_EQ(reg.ReadString("", "A", "def"), "def");
}

}  // namespace
