// kinovex-host play through the plug-in, into its own window: the frame codes of window grabs
// follow the reported position while playing, stand still while paused, jump with a seek, advance
// twice as fast at double speed; a PNG snapshot taken while paused shows the paused
// picture, in the second that the position reports; the host quits cleanly. Every run ends
// cleanly, Stop and unload included.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "tests/e2e/HostRun.h"

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

int64_t SecondOf(const framecode::TReading& reading) { return reading.Frame / e2e::kClipRate; }

// How late a report line may be read, after the host wrote it, for the window to still show what
// the line says.
constexpr double kFreshLineSeconds = 0.3;

// The rate at which the frame codes in the window advance, in media seconds per wall second,
// measured over one wall second.
double ShownRate(e2e::TWindowGrabber& grabber) {
  const TClock::time_point firstAt = TClock::now();
  const framecode::TReading first = grabber.Grab();
  std::this_thread::sleep_for(1000ms);
  const TClock::time_point secondAt = TClock::now();
  const framecode::TReading second = grabber.Grab();
  EXPECT_TRUE(first.Readable && second.Readable) << first.Reason << second.Reason;
  return (second.Frame - first.Frame) / static_cast<double>(e2e::kClipRate) /
         (Seconds(secondAt) - Seconds(firstAt));
}

TEST(E2E, PlaysPausesSeeksAndSnapshotsIntoItsWindow) {
  const std::string clip = e2e::MakeClip("play.mp4", "--size 320x240 --duration 10");
  const std::string snapshots = e2e::Scratch().SubFolder("snapshots");
  kvxtest::TCommandStream host(
      e2e::HostCommand("play '" + clip + "' --report --snapshot-dir '" + snapshots +
                       "' --script '1.6:pause;2.2:snapshot;2.8:play;3.0:seek=5;6.2:quit'"));
  e2e::TWindowGrabber grabber;
  bool playing = false;
  int64_t position = 0;
  int64_t pausedFrame = -1;
  int followed = 0;
  e2e::TFreshness freshness(kFreshLineSeconds);
  std::string line;
  while (host.ReadLine(line)) {
    const e2e::TReportLine report = e2e::ParseReportLine(line);
    const bool fresh = freshness.Fresh(report);
    if (grabber.Follow(report)) {
      continue;
    } else if (report.Key == "call" && (report.Value == "Play" || report.Value == "Pause")) {
      playing = report.Value == "Play";
    } else if (report.Key == "position") {
      position = std::stoll(report.Value);
      if (!playing || !fresh) continue;
      const framecode::TReading shown = grabber.Grab();
      ASSERT_TRUE(shown.Readable) << shown.Reason << " at " << line;
      EXPECT_GE(SecondOf(shown), position - 1) << line;
      EXPECT_LE(SecondOf(shown), position + 1) << line;
      ++followed;
    } else if (report.Key == "script" && report.Value == "pause") {
      std::this_thread::sleep_for(400ms);
      const framecode::TReading first = grabber.Grab();
      std::this_thread::sleep_for(300ms);
      const framecode::TReading second = grabber.Grab();
      ASSERT_TRUE(first.Readable && second.Readable) << first.Reason << second.Reason;
      EXPECT_EQ(first.Frame, second.Frame);  // paused: the picture stands
      pausedFrame = first.Frame;
    } else if (report.Key == "snapshot") {
      ASSERT_NE(report.Value, "none") << line;
      const framecode::TReading saved = e2e::ReadPngFrameCode(report.Value);
      ASSERT_TRUE(saved.Readable) << saved.Reason;
      EXPECT_FALSE(saved.Flipped);
      EXPECT_EQ(saved.Frame, pausedFrame);
      EXPECT_EQ(SecondOf(saved), std::stoll(report.Fields.at("position"))) << line;
    } else if (report.Key == "script" && report.Value == "seek=5") {
      std::this_thread::sleep_for(500ms);
      const framecode::TReading shown = grabber.Grab();
      ASSERT_TRUE(shown.Readable) << shown.Reason;
      EXPECT_GE(SecondOf(shown), 5);
      EXPECT_LE(SecondOf(shown), 6);
      const double rate = ShownRate(grabber);
      EXPECT_GT(rate, 0.7);  // playing at its own pace again after the seek
      EXPECT_LT(rate, 1.3);
    }
  }
  const kvxtest::TCommandRun run = host.Finish();
  e2e::ExpectCleanEnd(run, 0);
  EXPECT_GE(followed, 2) << run.Out;
  EXPECT_NE(pausedFrame, -1) << run.Out;
  for (const char* expected :
       {"call=LoadMovie result=0x00000000", "call=Play result=0x00000000", "call=Pause",
        "call=GetExactSnapshot result=320x240", "call=SetStartPosition value=5000000", "call=Stop",
        "call=Shutdown", "summary result=ok calls="})
    EXPECT_NE(run.Out.find(expected), std::string::npos) << expected << "\n" << run.Out;
}

TEST(E2E, DoublingTheSpeedWhilePlayingShowsTwoMediaSecondsAWallSecond) {
  const std::string clip = e2e::MakeClip("speed.mp4", "--size 320x240 --duration 8");
  kvxtest::TCommandStream host(
      e2e::HostCommand("play '" + clip + "' --report --script '1:speed=2;3.2:quit'"));
  e2e::TWindowGrabber grabber;
  double rate = 0;
  std::string line;
  while (host.ReadLine(line)) {
    const e2e::TReportLine report = e2e::ParseReportLine(line);
    if (grabber.Follow(report)) {
      continue;
    } else if (report.Key == "script" && report.Value == "speed=2") {
      std::this_thread::sleep_for(600ms);  // the clocks settle on the new speed
      rate = ShownRate(grabber);
    }
  }
  const kvxtest::TCommandRun run = host.Finish();
  e2e::ExpectCleanEnd(run, 0);
  EXPECT_NE(run.Out.find("call=SetSpeed value=2"), std::string::npos) << run.Out;
  EXPECT_GT(rate, 1.5);
  EXPECT_LT(rate, 2.6);
}

}  // namespace
