// The shape of a saved snapshot through kinovex-host: a picture stored with non-square samples
// (16:9 and 4:3 anamorphic PAL and NTSC) is saved as wide as it is shown, its width scaled by
// the sample aspect ratio, with the same shape as the picture in the host's window and its
// frame code readable; a square-sample picture is saved at its own size.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/e2e/HostRun.h"

namespace {

struct TShapeCase {
  const char* Name;
  const char* Options;
  int Width, Height;  // of the PNG
};

const TShapeCase kShapes[] = {
    {"pal_16x9.mp4", "--size 720x576 --sar 64:45", 1024, 576},
    {"ntsc_4x3.mkv", "--size 720x480 --sar 8:9", 640, 480},
    {"pal_4x3.avi", "--video mpeg4 --size 720x576 --sar 16:15", 768, 576},
    {"square.mp4", "--size 320x240", 320, 240},
};

void PrintTo(const TShapeCase& c, std::ostream* out) { *out << c.Name; }

class SnapshotShape : public ::testing::TestWithParam<TShapeCase> {};

TEST_P(SnapshotShape, IsTheShapeThePictureIsShownIn) {
  const TShapeCase& c = GetParam();
  const std::string clip = e2e::MakeClip(c.Name, std::string(c.Options) + " --duration 1");
  kvxtest::TCommandStream host(
      e2e::HostCommand("play '" + clip + "' --paused --report --snapshot-dir '" +
                       e2e::Scratch().SubFolder(std::string("shape-") + c.Name) +
                       "' --script '0.5:snapshot;0.8:quit'"));
  e2e::TWindowGrabber grabber;
  std::string snapshot, line;
  framecode::TReading shown;
  while (host.ReadLine(line)) {
    const e2e::TReportLine report = e2e::ParseReportLine(line);
    if (grabber.Follow(report)) continue;
    if (report.Key != "snapshot") continue;
    snapshot = report.Value;
    shown = grabber.GrabShowing(0, 1000);
  }
  e2e::ExpectCleanEnd(host.Finish(), 0);
  e2e::TPngPixels png;
  ASSERT_TRUE(e2e::ReadPngPixels(snapshot, png)) << snapshot;
  EXPECT_EQ(png.Width, c.Width);
  EXPECT_EQ(png.Height, c.Height);
  const framecode::TReading saved = e2e::ReadPngFrameCode(snapshot);
  ASSERT_TRUE(saved.Readable) << saved.Reason;
  EXPECT_EQ(saved.Frame, 0);
  // The window's picture (inside its borders) has the same shape, to a pixel or two of rounding.
  ASSERT_TRUE(shown.Readable) << shown.Reason;
  const double windowShape = static_cast<double>(shown.Area.Width) / shown.Area.Height;
  EXPECT_NEAR(windowShape, static_cast<double>(png.Width) / png.Height, 0.01)
      << "window picture " << shown.Area.Width << "x" << shown.Area.Height;
}

INSTANTIATE_TEST_SUITE_P(Clips, SnapshotShape, ::testing::ValuesIn(kShapes));

}  // namespace
