// The host's volume keys and its mute and unmute commands through the engine's volume
// interface: each call, with the volume the engine answers afterwards, in the order given;
// muting keeps the volume, which the keys still change while muted, and 100 is the top.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/common/CommandRun.h"
#include "tests/e2e/HostRun.h"

namespace {

TEST(E2E, VolumeKeysStepTheEnginesVolumeAndMKeepsItWhileMuted) {
  const std::string clip =
      e2e::MakeClip("volume-keys.mp4", "--size 160x120 --audio aac --duration 3");
  kvxtest::TCommandStream host(
      e2e::HostCommand("play '" + clip +
                       "' --report --script '0.3:key=9;0.4:key=9;0.5:key=slash;0.6:key=m;"
                       "0.7:key=0;0.8:key=asterisk;0.9:key=m;1:key=KP_Multiply;1.1:key=0;1.2:mute;"
                       "1.3:key=9;1.4:unmute;1.5:quit'"));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"SetVolume", "95"},  {"SetVolume", "90"},  {"SetVolume", "85"},   {"SetMuted", "true"},
      {"SetVolume", "90"},  {"SetVolume", "95"},  {"SetMuted", "false"}, {"SetVolume", "100"},
      {"SetVolume", "100"}, {"SetMuted", "true"}, {"SetVolume", "95"},   {"SetMuted", "false"},
  };
  std::vector<std::pair<std::string, std::string>> calls;
  std::string line;
  while (host.ReadLine(line)) {
    const e2e::TReportLine report = e2e::ParseReportLine(line);
    if (report.Key != "call" || (report.Value != "SetVolume" && report.Value != "SetMuted"))
      continue;
    calls.emplace_back(report.Value, report.Fields.count("value") ? report.Fields.at("value") : "");
  }
  EXPECT_EQ(calls, expected);
  e2e::ExpectCleanEnd(host.Finish(), 0);
}

}  // namespace
