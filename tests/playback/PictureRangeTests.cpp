// The colours the user sees in a window without an XVideo adaptor (Xvfb has none: SDL's overlay
// is a software one), and in the snapshot: the black and white cells of the frame code are black
// and white, the grey background and the yellow box keep their colours, for limited-range video
// (H.264) and full-range video (MJPEG), for a picture decoded and one shown again from the ring of
// the last pictures by a step back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "player/ROZorada.h"
#include "rtl/Bitmap.h"
#include "rtl/SysUtils.h"
#include "tests/playback/PlaybackHarness.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kMustHappenMs = 10000;  // safety limit of every wait
constexpr int kBlackAtMost = 2;
constexpr int kWhiteAtLeast = 253;
// Lossy coding, 4:2:0 chroma and the YUV-to-RGB step move a flat colour by a few steps.
constexpr int kColourTolerance = 8;

// kvx-mkclip's picture: its background and the box that moves kWidth / 64 pixels a picture.
constexpr int kBackground[3] = {112, 112, 104};  // R, G, B
constexpr int kBox[3] = {240, 208, 32};
constexpr int kBoxWidth = kWidth / 10;
constexpr int kBoxStep = kWidth / 64;
constexpr int kCells = 32;

struct TRangeCase {
  const char* Name;
  const char* Options;
  bool StepBack;  // shows picture 1 again from the ring (steps to 2 and back)
};

const TRangeCase kCases[] = {
    {"range_h264.mp4", "--video h264", false},
    {"range_h264.mp4", "--video h264", true},
    {"range_mjpeg.avi", "--video mjpeg", false},
};

void PrintTo(const TRangeCase& c, std::ostream* out) {
  *out << c.Name << (c.StepBack ? " stepped back" : "");
}

// A BGRA picture with top-down rows.
struct TPicture {
  const uint8_t* Pixels;
  int Stride;
  bool BottomUp;
  const uint8_t* At(int x, int y) const {
    return Pixels + static_cast<ptrdiff_t>(BottomUp ? kHeight - 1 - y : y) * Stride + 4 * x;
  }
};

void ExpectColour(const TPicture& picture, int x, int y, const int (&rgb)[3], const char* what) {
  const uint8_t* p = picture.At(x, y);
  const int seen[3] = {p[2], p[1], p[0]};
  for (int i = 0; i < 3; i++)
    EXPECT_NEAR(rgb[i], seen[i], kColourTolerance) << what << " channel "
                                                   << "RGB"[i];
}

// Every cell of both code bands is black (0..2) or white (253..255) in all three channels, and
// both are there; the background and the box of picture frame keep their colours.
void ExpectTrueColours(const TPicture& picture, int64_t frame, const char* what) {
  SCOPED_TRACE(what);
  int black = 0, white = 0;
  for (const double band : {0.10, 0.90}) {
    const int y = static_cast<int>(band * kHeight);
    for (int cell = 0; cell < kCells; cell++) {
      const int x = (2 * cell + 1) * kWidth / (2 * kCells);
      const uint8_t* p = picture.At(x, y);
      const bool dark = p[0] <= kBlackAtMost && p[1] <= kBlackAtMost && p[2] <= kBlackAtMost;
      const bool light = p[0] >= kWhiteAtLeast && p[1] >= kWhiteAtLeast && p[2] >= kWhiteAtLeast;
      EXPECT_TRUE(dark || light) << "cell " << cell << " at y " << y << " reads R " << int(p[2])
                                 << " G " << int(p[1]) << " B " << int(p[0]);
      black += dark;
      white += light;
    }
  }
  EXPECT_GT(black, 0);
  EXPECT_GT(white, 0);
  ExpectColour(picture, kWidth / 2, static_cast<int>(0.175 * kHeight), kBackground, "background");
  const int boxX = static_cast<int>(frame * kBoxStep % (kWidth - kBoxWidth));
  ExpectColour(picture, boxX + kBoxWidth / 2, static_cast<int>(0.58 * kHeight), kBox, "box");
}

class PictureRangeTest : public ::testing::TestWithParam<TRangeCase> {
 protected:
  void SetUp() override { Window = std::make_unique<playback::TTestWindow>(kWidth, kHeight); }
  void TearDown() override {
    Player().Stop(true);
    Window.reset();
  }
  static TCustomPlayer& Player() { return playback::Player(); }
  // Waits until the window shows picture frame (any picture with -1); answers its number.
  int64_t WaitForPicture(int64_t frame) {
    framecode::TReading r;
    EXPECT_TRUE(playback::WaitUntil(
        [&] { return (r = Window->ReadFrame()).Readable && (frame < 0 || r.Frame == frame); },
        kMustHappenMs))
        << "last read " << r.Frame << " " << r.Reason;
    return r.Frame;
  }

  std::unique_ptr<playback::TTestWindow> Window;
};

TEST_P(PictureRangeTest, WindowAndSnapshotShowBlackAsBlackAndWhiteAsWhite) {
  const TRangeCase& c = GetParam();
  const std::string file = playback::MakeClip(
      c.Name, std::string(c.Options) + " --size 640x480 --rate 25 --duration 1 --gop 25");
  ASSERT_TRUE(Player().Open(rtl::Utf8ToWide(file), Window->Id(), true)) << Player().LastError();
  int64_t frame = WaitForPicture(-1);
  if (c.StepBack) {
    ASSERT_TRUE(Player().StepFrame(true));
    WaitForPicture(frame + 1);
    ASSERT_TRUE(Player().StepFrame(true));
    WaitForPicture(frame + 2);
    ASSERT_TRUE(Player().StepFrame(false));
    frame = WaitForPicture(frame + 1);
  }
  const std::vector<uint8_t> grab = Window->Pixels();
  ExpectTrueColours({grab.data(), kWidth * 4, false}, frame, "window");

  int64_t position = -1;
  const rtl::TBitmap* snapshot = Player().GetSnapshot(&position);
  ASSERT_NE(nullptr, snapshot);
  ASSERT_EQ(kWidth, snapshot->Width());
  ASSERT_EQ(kHeight, snapshot->Height());
  ExpectTrueColours({snapshot->Bits(), snapshot->BytesPerLine(), true}, frame, "snapshot");
}

INSTANTIATE_TEST_SUITE_P(Clips, PictureRangeTest, ::testing::ValuesIn(kCases));

}  // namespace
