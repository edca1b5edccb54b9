// The registry store: key addressing, value texts, file locations, processes writing at
// once (one of them killed), malformed lines, comments, large stores and unusable files.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "rtl/Exception.h"
#include "rtl/Registry.h"
#include "rtl/RegistryStore.h"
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
      if (e.Name.rfind("HKEY_CURRENT_USER.reg.corrupt-", 0) == 0)
        found.push_back(FDir + "/" + e.Name);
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
  EXPECT_EQ(rtl::RegistryFilePath(rtl::HKEY_CURRENT_USER),
            "/cfg/kinovex-registry/HKEY_CURRENT_USER.reg");
  rtl::SetEnv("XDG_CONFIG_HOME", "relative");
  EXPECT_EQ(rtl::RegistryFilePath(rtl::HKEY_CURRENT_USER),
            rtl::IncludeTrailingPathDelimiter(rtl::GetEnv("HOME")) +
                ".config/kinovex-registry/HKEY_CURRENT_USER.reg");
  EXPECT_EQ(rtl::RegistryFilePath(rtl::HKEY_LOCAL_MACHINE),
            "/etc/kinovex-registry/HKEY_LOCAL_MACHINE.reg");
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
      {"a=b", "x=y"},        {"[x]", "line1\nline2\r\n"},
      {";c", "%41 100%"},    {"#d", " padded \t"},
      {"", "default value"}, {"Umlaut \xC3\xA4", "C:\\Tools\\filters\\"}};
  for (const auto& [name, value] : values) reg.WriteString("Odd]Key", name, value);
  rtl::TStringList names;
  reg.ReadSection("Odd]Key", names);
  EXPECT_EQ(names.Count(), 6);
  for (const auto& [name, value] : values)
    EXPECT_EQ(reg.ReadString("Odd]Key", name, "?"), value) << name;
  reg.DeleteKey("Odd]Key", "a=b");
  EXPECT_FALSE(reg.ValueExists("Odd]Key", "a=b"));
  reg.EraseSection("");
  EXPECT_FALSE(reg.KeyExists("Odd]Key"));
}

// Several writer processes at once lose nothing, and one killed (SIGKILL) in the middle of its
// writes tears nothing: each of its values is whole or absent, the file reads without a skipped
// line, the others' writes after the kill still land and remove the copy it left half written.
TEST_F(RegistryTest, ConcurrentWriterProcessesLoseNothingAndAKilledOneTearsNothing) {
  constexpr int kWriters = 4, kValues = 25, kVictimNames = 50;
  const std::string longText(1000, 'v');
  std::vector<std::string> reports;
  rtl::SetRegistryProblemHandler([&](const std::string& text) { reports.push_back(text); });
  const pid_t victim = fork();
  ASSERT_GE(victim, 0);
  if (victim == 0) {  // writes long values until it is killed
    rtl::TRegIniFile reg("\\SOFTWARE\\Viewer");
    for (int i = 0;; ++i)
      reg.WriteString("Victim", "v" + std::to_string(i % kVictimNames),
                      longText + std::to_string(i % kVictimNames));
  }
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
          if (w == 0 && i == kValues / 2) kill(victim, SIGKILL);  // mid-run, most likely mid-write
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
  int victimStatus = 0;
  ASSERT_EQ(waitpid(victim, &victimStatus, 0), victim);
  EXPECT_TRUE(WIFSIGNALED(victimStatus));
  rtl::TRegIniFile reg("\\SOFTWARE\\Viewer");
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kValues; ++i)
      ASSERT_EQ(reg.ReadInteger("Kinovex", "w" + std::to_string(w) + "_" + std::to_string(i), -1),
                i)
          << w << "/" << i;
  std::string shared = reg.ReadString("Kinovex", "Shared", "?");
  EXPECT_TRUE(shared.size() == 1 && shared[0] >= '0' && shared[0] < '0' + kWriters) << shared;
  for (int i = 0; i < kVictimNames; ++i) {
    const std::string value = reg.ReadString("Victim", "v" + std::to_string(i), "");
    EXPECT_TRUE(value.empty() || value == longText + std::to_string(i)) << i;
  }
  EXPECT_TRUE(reports.empty()) << reports.front();
  EXPECT_TRUE(CorruptCopies().empty());
  for (const auto& e : rtl::ListDirectory(FDir))  // the victim's copy went with a later write
    EXPECT_NE(e.Name.rfind("HKEY_CURRENT_USER.reg.tmp-", 0), 0u) << e.Name;
  rtl::SetRegistryProblemHandler(nullptr);
}

// A line that does not follow the format is skipped with a report naming it; every other
// setting still reads, and a write keeps the skipped line and the comments where they were.
TEST_F(RegistryTest, AMalformedLineIsSkippedReportedAndKept) {
  std::vector<std::string> reports;
  rtl::SetRegistryProblemHandler([&](const std::string& text) { reports.push_back(text); });
  const struct {
    std::string Content;
    const char* Expected;  // what A reads
    const char* Report;    // the report's end
  } cases[] = {
      {"; mine\n[\\K]\ngarbage without structure\nA=1\n", "1",
       "line 3: neither a key line nor a name=value line (skipped)"},
      {"Orphan=value before any key\n[\\K]\nA=1\n", "1",
       "line 1: a value before the first key line (skipped)"},
      {"[\\Unterminated\nA=2\n[\\K]\nA=1\n", "1",
       "line 1: a key line without its closing \"]\" (skipped)"},
      {"[\\K]\nBad=%ZZ\nA=1\n", "1",
       "line 2: a name or value with a broken escape or a control byte (skipped)"},
      {"[\\K]\nA=1\n\x01\x02\x03", "1",
       "line 3: neither a key line nor a name=value line (skipped)"},
  };
  for (const auto& c : cases) {
    reports.clear();
    kvxtest::WriteFile(UserFile(), c.Content);
    rtl::TRegIniFile reg("\\K");
    EXPECT_EQ(reg.ReadString("", "A", "def"), c.Expected) << c.Content;
    const size_t reported = reports.size();
    EXPECT_EQ(reg.ReadString("", "A", "def"), c.Expected);
    EXPECT_EQ(reports.size(), reported);  // reported once, not at every read
    ASSERT_FALSE(reports.empty()) << c.Content;
    EXPECT_EQ(reports[0], UserFile() + ": " + c.Report);
    reg.WriteString("", "New", "v");
    EXPECT_EQ(reg.ReadString("", "New", "?"), "v");
    EXPECT_EQ(reg.ReadString("", "A", "def"), c.Expected);
    const std::string written = kvxtest::ReadFile(UserFile());
    size_t at = 0;  // every line is still there, in its order
    for (size_t start = 0, end; start < c.Content.size(); start = end + 1) {
      end = std::min(c.Content.find('\n', start), c.Content.size());
      at = written.find(c.Content.substr(start, end - start) + "\n", at);
      ASSERT_NE(at, std::string::npos) << written;
    }
    EXPECT_TRUE(CorruptCopies().empty());
  }
  rtl::SetRegistryProblemHandler(nullptr);
}

// Comments and blank lines are the user's: a write changes the one value and nothing else.
TEST_F(RegistryTest, AWriteKeepsTheCommentsAndLayout) {
  const std::string content =
      "# written by hand\n\n[\\K]\n; the folder\nLAVVer=64\n\n# flip\nVerticalFlip=0\n; end\n";
  kvxtest::WriteFile(UserFile(), content);
  rtl::TRegIniFile reg("\\K");
  reg.WriteString("", "VerticalFlip", "1");
  std::string expected = content;
  expected.replace(expected.find("VerticalFlip=0"), 14, "VerticalFlip=1");
  EXPECT_EQ(kvxtest::ReadFile(UserFile()), expected);
  reg.WriteString("\\Other", "X", "y");
  expected.insert(expected.rfind("; end"), "\n[\\Other]\nX=y\n");
  EXPECT_EQ(kvxtest::ReadFile(UserFile()), expected);
}

// 100,000 keys in a 2 MB store read and write in linear time (the whole file is parsed at
// every access, so anything slower would not finish).
TEST_F(RegistryTest, ALargeStoreReadsAndWrites) {
  constexpr int kKeys = 100000;
  std::string content = "; large\n";
  for (int i = 0; i < kKeys; ++i)
    content += "[\\K\\Sub" + std::to_string(i) + "]\nValue=" + std::to_string(i) + "\n";
  ASSERT_GT(content.size(), 2000000u);
  kvxtest::WriteFile(UserFile(), content);
  rtl::TRegIniFile reg("\\K");
  EXPECT_EQ(reg.ReadInteger("Sub99999", "Value", -1), 99999);
  EXPECT_EQ(reg.ReadInteger("sub0", "value", -1), 0);
  reg.WriteInteger("Sub50000", "Value", -5);
  EXPECT_EQ(reg.ReadInteger("Sub50000", "Value", -1), -5);
  EXPECT_EQ(reg.ReadInteger("Sub49999", "Value", -1), 49999);
}

// A store that cannot be read is reported once, with its reason and what to do; its values
// are not used, a write is refused with the same reason, and the file stays exactly as the user
// left it (nothing moved aside, nothing replaced), so that once it is readable again every
// value is still there.
TEST_F(RegistryTest, AStoreThatCannotBeReadIsReportedAndKeptAsItIs) {
  const std::string held = "[\\K]\nLAVVer=64\nDeinterlace=0\n";
  using TStep = std::function<void(const std::string&)>;
  const struct {
    const char* Fault;
    const char* Reason;
    TStep Make;  // puts the fault in the store's place
    TStep Mend;  // what the user does to get the file back, when it holds the values
  } cases[] = {
      {"no permission", "Permission denied",
       [&](const std::string& path) {
         kvxtest::WriteFile(path, held);
         chmod(path.c_str(), 0);
       },
       [](const std::string& path) { chmod(path.c_str(), 0644); }},
      {"over 16 MiB", "file too large",
       [&](const std::string& path) {
         kvxtest::WriteFile(path, held + ";" + std::string(16 << 20, 'x') + "\n");
       },
       [&](const std::string& path) {
         ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(held.size())), 0);
       }},
      {"a FIFO", "not a regular file", [](const std::string& path) { mkfifo(path.c_str(), 0644); },
       nullptr},
      {"a link to /dev/zero", "not a regular file",
       [](const std::string& path) { symlink("/dev/zero", path.c_str()); }, nullptr},
      {"a link to itself", "Too many levels of symbolic links",
       [](const std::string& path) { symlink(path.c_str(), path.c_str()); }, nullptr},
  };
  std::vector<std::string> reports;
  rtl::SetRegistryProblemHandler([&](const std::string& text) { reports.push_back(text); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fault);
    if (std::string(c.Fault) == "no permission" && geteuid() == 0)
      continue;  // root reads it anyway
    reports.clear();
    c.Make(UserFile());
    struct stat before {};
    ASSERT_EQ(lstat(UserFile().c_str(), &before), 0);
    rtl::TRegIniFile reg("\\K");
    EXPECT_EQ(reg.ReadString("", "LAVVer", "def"), "def");
    EXPECT_TRUE(reg.ReadBool("", "Deinterlace", true));
    const std::string report = UserFile() + ": cannot be read (" + c.Reason +
                               "); its settings are not used and it is left as it is: make it a "
                               "readable file of at most 16 MiB, or move it away";
    EXPECT_EQ(reports, std::vector<std::string>{report});  // once, however often it is read
    try {
      reg.WriteBool("", "Deinterlace", true);
      ADD_FAILURE() << "the write over the store reported success";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), "Failed to set data for 'Deinterlace': " + report);
    }
    struct stat after {};
    ASSERT_EQ(lstat(UserFile().c_str(), &after), 0);
    EXPECT_TRUE(after.st_ino == before.st_ino && after.st_mode == before.st_mode &&
                after.st_size == before.st_size && after.st_mtime == before.st_mtime);
    EXPECT_TRUE(CorruptCopies().empty());
    if (c.Mend) {
      c.Mend(UserFile());
      EXPECT_EQ(reg.ReadString("", "LAVVer", "def"), "64");
      EXPECT_FALSE(reg.ReadBool("", "Deinterlace", true));
    }
    ASSERT_EQ(unlink(UserFile().c_str()), 0);
  }
  rtl::SetRegistryProblemHandler(nullptr);
}

// Temporary copies that killed writers left beside the store go at the next write; another
// root's are not this store's to remove.
TEST_F(RegistryTest, StaleTemporaryCopiesGoAtTheNextWrite) {
  const std::string stale[] = {UserFile() + ".tmp-12345", UserFile() + ".tmp-1"};
  for (const std::string& copy : stale) kvxtest::WriteFile(copy, "[\\K]\nHalf=wr");
  const std::string other = FDir + "/HKEY_LOCAL_MACHINE.reg.tmp-7";
  kvxtest::WriteFile(other, "x");
  rtl::TRegIniFile reg("\\K");
  EXPECT_EQ(reg.ReadString("", "Half", "def"), "def");
  reg.WriteString("", "A", "1");
  for (const std::string& copy : stale) EXPECT_FALSE(rtl::FileExists(copy)) << copy;
  EXPECT_TRUE(rtl::FileExists(other));
  EXPECT_EQ(reg.ReadString("", "A", "?"), "1");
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
