// The LAV folder choice on prepared folders (a broken folder holds a damaged libavcodec) with a
// private registry store, the bitness answered by the test: every branch's loads, log lines,
// stored choice and last folder; the display folder; the video filter chain from the settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/AVLibLocation.h"
#include "engine/MMEngine.h"
#include "player/ROZorada.h"
#include "support/ConfigManager.h"
#include "support/SystemHelpers.h"
#include "tests/common/ScratchFolder.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

// Reads the choice back from the registry store. The default is the empty text, so a choice never
// stored and one stored empty look alike to the caller.
std::string StoredLAVVer() {
  std::string value;
  ConfigStore::ReadString(csRegistry, kKinovexSection, kLAVVerKey, value, "");
  return value;
}

// The LoadAVLib lines of the log, without their common prefix; "LAV" and "LAV64" stand for
// the prepared folders.
std::vector<std::string> LoadLines(const std::vector<std::string>& lines, const std::string& base) {
  const std::string prefix = "5 TMMEngine.LoadAVLib ";
  std::vector<std::string> result;
  for (std::string line : lines) {
    if (line.rfind(prefix, 0) != 0) continue;
    line.erase(0, prefix.size());
    if (const size_t at = line.find(base); at != std::string::npos) line.erase(at, base.size());
    result.push_back(line);
  }
  return result;
}

using AVLibLocation = EngineTest;

TEST_F(AVLibLocation, EveryBranchLoadsLogsStoresAndKeepsTheLastFolder) {
  const struct {
    const char* name;
    const char* stored;
    bool isWindows64, brokenLAV, brokenLAV64;
    bool loaded;
    std::vector<std::string> lines;
    const char* storedAfter;
    const char* lastFolder;
  } cases[] = {
      {"stored 64",
       "64",
       false,
       false,
       false,
       true,
       {"cp1", "cp2a", "cp3a LAV64", "cp4a True"},
       "64",
       "LAV64"},
      {"stored 32",
       "32",
       true,
       false,
       false,
       true,
       {"cp1", "cp2a", "cp3a LAV", "cp4a True"},
       "32",
       "LAV"},
      {"stored other text",
       "x",
       true,
       false,
       false,
       true,
       {"cp1", "cp2a", "cp3a LAV", "cp4a True"},
       "x",
       "LAV"},
      {"stored 64, broken: kept, the other folder untried",
       "64",
       false,
       false,
       true,
       false,
       {"cp1", "cp2a", "cp3a LAV64", "cp4a False"},
       "64",
       "LAV64"},
      {"WoW64, LAV64 works",
       "",
       true,
       false,
       false,
       true,
       {"cp1", "cp2b", "cp3ba LAV64", "cp4ba True"},
       "64",
       "LAV64"},
      {"WoW64, LAV64 fails, LAV works",
       "",
       true,
       false,
       true,
       true,
       {"cp1", "cp2b", "cp3ba LAV64", "cp4ba False", "cp5ba LAV", "cp6ba True"},
       "32",
       "LAV"},
      {"WoW64, both fail",
       "",
       true,
       true,
       true,
       false,
       {"cp1", "cp2b", "cp3ba LAV64", "cp4ba False", "cp5ba LAV", "cp6ba False"},
       "",
       "LAV"},
      {"no WoW64, LAV works",
       "",
       false,
       false,
       false,
       true,
       {"cp1", "cp2b", "cp3bb", "cp4bb True"},
       "32",
       "LAV"},
      {"no WoW64, LAV fails, LAV64 works",
       "",
       false,
       true,
       false,
       true,
       {"cp1", "cp2b", "cp3bb", "cp4bb False", "cp5bb", "cp6bb True"},
       "64",
       "LAV64"},
      {"no WoW64, both fail",
       "",
       false,
       true,
       true,
       false,
       {"cp1", "cp2b", "cp3bb", "cp4bb False", "cp5bb", "cp6bb False"},
       "",
       "LAV64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TAVLibSystem system = System(c.brokenLAV, c.brokenLAV64, c.isWindows64);
    ConfigStore::WriteString(csRegistry, kKinovexSection, kLAVVerKey, c.stored);
    ClearLog();
    {
      TMMEngine engine(system);
      engine.FPlayer = std::make_unique<TROZorada>();
      EXPECT_EQ(LoadAVLib(engine), c.loaded);
      EXPECT_EQ(engine.FAVLibPath, system.BaseFolder + c.lastFolder);
    }
    EXPECT_EQ(LoadLines(LogLines(), system.BaseFolder), c.lines);
    EXPECT_EQ(StoredLAVVer(), c.storedAfter);
    UnloadLibraries();
  }
}

// Only the exact text "64" selects LAV64; "640" shows that a matching start is not enough. The
// given folder is used purely as text and need not exist.
TEST_F(AVLibLocation, DisplayFolderFollowsTheStoredChoice) {
  const struct {
    const char* stored;
    const char* folder;
  } cases[] = {{"", "/host/Tools/filters/LAV/"},
               {"64", "/host/Tools/filters/LAV64/"},
               {"32", "/host/Tools/filters/LAV/"},
               {"640", "/host/Tools/filters/LAV/"}};
  for (const auto& c : cases) {
    ConfigStore::WriteString(csRegistry, kKinovexSection, kLAVVerKey, c.stored);
    EXPECT_EQ(AVLibDisplayFolder("/host/Tools/filters/"), c.folder) << c.stored;
  }
  EXPECT_EQ(AVLibBaseFolder(), ApplicationDir() + "Tools/filters/");
}

// An installed tree's bin/ looks for the LAV folders under the lib/kinovex/ beside it; any other
// executable folder (a build tree's bin/, a bin/ without lib/kinovex/) is the host folder itself.
TEST(AVLibHostFolder, InstalledBinLooksUnderLibKinovex) {
  kvxtest::TScratchFolder tree("avlib-host");
  const std::string installedBin = tree.SubFolder("usr/bin");
  const std::string installedLib = tree.SubFolder("usr/lib/kinovex");
  const std::string bareBin = tree.SubFolder("build/bin");
  tree.SubFolder("build/lib");
  const std::string other = tree.SubFolder("opt/viewer");
  tree.SubFolder("opt/lib/kinovex");
  const struct {
    std::string exeDir, hostFolder;
  } cases[] = {{installedBin, installedLib}, {bareBin, bareBin}, {other, other}};
  for (const auto& c : cases) EXPECT_EQ(AVLibHostFolder(c.exeDir), c.hostFolder) << c.exeDir;
}

// This system is a 64-bit one: without a stored choice the host's system tries LAV64 first.
TEST(AVLibHostFolder, HostSystemIsA64BitOne) {
  EXPECT_EQ(HostAVLibSystem().IsWindows64(), sizeof(void*) == 8);
  EXPECT_EQ(HostAVLibSystem().BaseFolder, AVLibBaseFolder());
}

TEST_F(AVLibLocation, FilterChainComesFromVerticalFlipAndDeinterlace) {
  // Pictures flagged interlaced only; the deinterlacer sees the fields before a flip swaps them.
  const std::string deinterlace = "yadif=mode=send_frame:parity=auto:deint=interlaced";
  const struct {
    const char* verticalFlip;  // nullptr: not stored
    const char* deinterlace;
    std::string chain;
  } cases[] = {
      {nullptr, nullptr, deinterlace},  // the default deinterlaces
      {"0", "0", ""},
      {"1", "0", "vflip"},
      {"2", "0", "vflip"},  // any non-zero value flips
      {"-1", "1", deinterlace + ",vflip"},
      {"0", "1", deinterlace},
      {"no number", "0", ""},
  };
  for (const auto& c : cases) {
    FinalizeConfigManager();
    std::filesystem::remove_all(FScratch.File("registry"));
    InitializeConfigManager(FScratch.File("host/Viewer"));
    if (c.verticalFlip)
      ConfigStore::WriteString(csRegistry, kKinovexSection, kVerticalFlipKey, c.verticalFlip);
    if (c.deinterlace)
      ConfigStore::WriteString(csRegistry, kKinovexSection, kDeinterlaceKey, c.deinterlace);
    EXPECT_EQ(VideoFilterString(), c.chain)
        << (c.verticalFlip ? c.verticalFlip : "-") << " " << (c.deinterlace ? c.deinterlace : "-");
  }
}

}  // namespace
