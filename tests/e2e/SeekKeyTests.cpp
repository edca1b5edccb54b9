// The seek keys through kinovex-host, on a clip with a key frame every 10 s (as CCTV recorders
// write): Right and Left go 5 s from the picture on screen, exactly, whether the key frame
// before the target lies ahead of that picture or behind it, and the same seek asked for again
// after the picture has moved seeks again. Each landing is read from the window's frame code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/HostRun.h"

namespace {

TEST(E2E, SeekKeysGoFiveSecondsFromThePictureOnScreenAcrossLongKeyFrameGaps) {
  const std::string clip = e2e::MakeClip("seek-keys.mp4", "--size 160x120 --gop 250 --frames 500");
  kvxtest::TCommandStream host(e2e::HostCommand(
      "play '" + clip +
      "' --paused --report --script '0.3:goto=12.5;1:key=Right;2:key=Left;3:key=Left;"
      "4:goto=12.5;4.5:key=Left;5.5:key=Home;6.5:key=Right;6.5:key=Right;7.5:quit'"));
  e2e::TWindowGrabber grabber;
  // goto 12.5 s shows picture 312 (12.48 to 12.52 s); each arrow goes 5 s from that picture's
  // time: 17.48 s is picture 437 (key frame at 10 s, behind the picture shown), 12.48 s 312
  // again (key frame at 10 s), 7.48 s 187 (key frame at 0); the same Left from the same picture
  // again, a seek to the time of the one before, lands where that did; Home shows picture 0; two
  // Rights pressed faster than the first lands go 10 s, to picture 250.
  struct TLanding {
    const char* Call;  // the report line's call
    int64_t Picture;   // -1: not looked at (the next seek follows at once)
  };
  const std::vector<TLanding> expected = {
      {"SeekExact", 312},        {"SetStartPosition", 437}, {"SetStartPosition", 312},
      {"SetStartPosition", 187}, {"SeekExact", 312},        {"SetStartPosition", 187},
      {"SeekExact", 0},          {"SetStartPosition", -1},  {"SetStartPosition", 250},
  };
  size_t landed = 0;
  std::string line;
  while (host.ReadLine(line)) {
    const e2e::TReportLine report = e2e::ParseReportLine(line);
    if (grabber.Follow(report)) continue;
    if (report.Key != "call" || landed >= expected.size() ||
        report.Value.rfind(expected[landed].Call, 0) != 0)
      continue;
    const int64_t picture = expected[landed++].Picture;
    if (picture < 0) continue;
    const framecode::TReading shown = grabber.GrabShowing(picture, 3000);
    ASSERT_TRUE(shown.Readable) << shown.Reason << " at " << line;
    EXPECT_EQ(shown.Frame, picture) << line;
  }
  EXPECT_EQ(landed, expected.size());
  e2e::ExpectCleanEnd(host.Finish(), 0);
}

}  // namespace
