// The settings round trip through the host: settings --set Deinterlace=false stores the check
// box, a new host process shows it cleared, and the next engine set-up logs the filter chain the
// settings give (empty, "vflip", or with the deinterlace filter); a flipped chain shows the
// picture upside down in the window.
#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include "engine/AVLibLocation.h"
#include "support/ConfigManager.h"
#include "tests/common/FileContents.h"
#include "tests/e2e/HostRun.h"

namespace {

constexpr int kPictureWaitMs = 5000;

// The engine set-up's line in the host's log file of a short paused play; with grab, whether
// the picture in the window was upside down.
std::string CreateLine(const std::string& clip, bool* flipped = nullptr) {
  const std::string log = e2e::Scratch().File("host.log");
  std::remove(log.c_str());
  kvxtest::TCommandStream host(e2e::HostCommand("--log-file '" + log + "' play '" + clip +
                                                "' --paused --report --seconds 1"));
  e2e::TWindowGrabber grabber;
  std::string line;
  while (host.ReadLine(line)) {
    const e2e::TReportLine report = e2e::ParseReportLine(line);
    if (grabber.Follow(report)) continue;
    if (flipped && report.Key == "call" && report.Value == "LoadMovie") {
      // The paused open draws its first picture soon after; on a loaded machine it may take
      // longer than the play lasts, so the window is read until it shows it.
      const framecode::TReading shown = grabber.GrabShowing(0, kPictureWaitMs);
      EXPECT_TRUE(shown.Readable) << shown.Reason;
      *flipped = shown.Flipped;
    }
  }
  const kvxtest::TCommandRun run = host.Finish();
  e2e::ExpectCleanEnd(run, 0);
  const std::string text = kvxtest::ReadFile(log);
  const size_t at = text.find("TMMEngine.Create:[");
  return at == std::string::npos ? text : text.substr(at, text.find('\n', at) - at);
}

TEST(E2E, SettingsRoundTripReachesTheNextEngineSetUp) {
  const std::string clip = e2e::MakeClip("settings.mp4", "--size 160x120 --duration 2");
  const kvxtest::TCommandRun set =
      kvxtest::RunCommand(e2e::HostCommand("settings --set Deinterlace=false"));
  ASSERT_EQ(set.ExitCode, 0) << set.Out << set.Err;
  EXPECT_NE(set.Out.find("Deinterlace set to false."), std::string::npos) << set.Out;
  const kvxtest::TCommandRun show = kvxtest::RunCommand(e2e::HostCommand("settings"));
  EXPECT_NE(show.Out.find("cbDeinterlace:  [ ] Deinterlace"), std::string::npos) << show.Out;
  EXPECT_EQ(CreateLine(clip), "TMMEngine.Create:[]");

  // The flip has no page: it is set in the host's registry store as an installer would.
  setenv(kvxtest::TScratchRegistry::kVariable, e2e::Scratch().SubFolder("registry").c_str(), 1);
  InitializeConfigManager(std::string(KVX_BIN_DIR) + "/kinovex-host");
  ConfigStore::WriteString(csRegistry, kKinovexSection, kVerticalFlipKey, "1");
  FinalizeConfigManager();
  bool flipped = false;
  EXPECT_EQ(CreateLine(clip, &flipped), "TMMEngine.Create:[vflip]");
  EXPECT_TRUE(flipped);

  ASSERT_EQ(kvxtest::RunCommand(e2e::HostCommand("settings --set Deinterlace=true")).ExitCode, 0);
  EXPECT_EQ(CreateLine(clip), std::string("TMMEngine.Create:[") + kDeinterlaceFilter + ",vflip]");
}

// A store that cannot be read (here a link to /dev/zero in its place) is printed by the host as
// a failure with its reason; storing a setting fails with that reason and leaves the store as
// it was, and a movie still plays.
TEST(E2E, AStoreThatCannotBeReadIsPrintedAndKept) {
  const std::string clip = e2e::MakeClip("store.mp4", "--size 160x120 --duration 1");
  const std::string store =
      (std::filesystem::path(e2e::Scratch().SubFolder("registry")) / "HKEY_CURRENT_USER.reg")
          .string();
  std::filesystem::remove(store);
  ASSERT_EQ(symlink("/dev/zero", store.c_str()), 0);
  const std::string report = "[FAILURE] " + store + ": cannot be read (not a regular file)";
  const kvxtest::TCommandRun set =
      kvxtest::RunCommand(e2e::HostCommand("settings --set Deinterlace=false"));
  EXPECT_EQ(set.ExitCode, 1) << set.Out << set.Err;
  EXPECT_NE(set.Err.find(report), std::string::npos) << set.Err;
  EXPECT_NE(set.Out.find("failed: TFFKinovexContext: Failed to set data for 'Deinterlace': " +
                         store + ": cannot be read"),
            std::string::npos)
      << set.Out;
  const kvxtest::TCommandRun play =
      kvxtest::RunCommand(e2e::HostCommand("play '" + clip + "' --seconds 1"));
  e2e::ExpectCleanEnd(play, 0);
  EXPECT_NE(play.Err.find(report), std::string::npos) << play.Err;
  char target[64] = {};
  EXPECT_EQ(readlink(store.c_str(), target, sizeof target - 1), 9);
  EXPECT_STREQ(target, "/dev/zero");
  for (const auto& entry :
       std::filesystem::directory_iterator(e2e::Scratch().SubFolder("registry")))
    EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos)
        << entry.path();
}

}  // namespace
