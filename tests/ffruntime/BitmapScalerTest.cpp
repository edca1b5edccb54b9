// The width a picture is shown at for its sample aspect ratio, and the scaling of a snapshot to
// it: the picture's content keeps its place, its rows their order.
#include <gtest/gtest.h>

#include <cstring>

#include "ffruntime/BitmapScaler.h"
#include "tests/ffruntime/MediaTestSupport.h"

using namespace mediatest;

namespace {

TEST(ShownWidthTest, WidthScaledByTheSampleAspectRatio) {
  // The expected width is Width * num / den, so 720 at 64:45 gives 720 * 64 / 45 = 1024. A ratio
  // that is zero or negative leaves the width as it is, and 2 at 1:8 comes to 0.25 and is raised
  // to 1, while a width of 0 stays 0.
  struct {
    int Width;
    AVRational Sar;
    int Expected;
    const char* Why;
  } const cases[] = {
      {720, {64, 45}, 1024, "16:9 PAL"},
      {720, {8, 9}, 640, "4:3 NTSC: narrower"},
      {720, {16, 15}, 768, "4:3 PAL"},
      {721, {1, 1}, 721, "square samples: the width itself, odd or not"},
      {720, {0, 1}, 720, "unknown ratio"},
      {720, {-4, 3}, 720, "invalid ratio"},
      {720, {4, 0}, 720, "invalid ratio"},
      {720, {1000, 1}, kMaxDisplayWidth, "absurd ratio: limited"},
      {2, {1, 8}, 1, "never narrower than a pixel"},
      {0, {64, 45}, 0, "no picture"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Expected, ShownWidth(c.Width, c.Sar)) << c.Why;
}

class BitmapScalerTest : public TDecoderLibrariesTest {};

// Writes four bytes at once. On a little-endian machine 0xFFFF0000 lands as 00 00 FF FF, blue
// first, which is opaque red. Neither x nor row is checked here, so both must lie inside the
// bitmap.
void PutPixel(rtl::TBitmap& bitmap, int x, int row, uint32_t bgra) {
  std::memcpy(bitmap.ScanLine(row) + x * rtl::TBitmap::kBytesPerPixel, &bgra, sizeof(bgra));
}
uint32_t PixelAt(rtl::TBitmap& bitmap, int x, int row) {
  uint32_t bgra;
  std::memcpy(&bgra, bitmap.ScanLine(row) + x * rtl::TBitmap::kBytesPerPixel, sizeof(bgra));
  return bgra;
}

TEST_F(BitmapScalerTest, StretchesTheWidthAndKeepsThePictureInPlace) {
  // Black left half, white right half, a red top row.
  rtl::TBitmap source;
  source.SetSize(720, 576);
  // The red row exists only at the top, so a flipped result would show.
  for (int row = 0; row < 576; row++)
    for (int x = 0; x < 720; x++)
      PutPixel(source, x, row, row == 0 ? 0xFFFF0000u : x < 360 ? 0xFF000000u : 0xFFFFFFFFu);
  TBitmapScaler scaler;
  ASSERT_TRUE(scaler.Scale(source, 1024)) << scaler.ErrorText();
  rtl::TBitmap& scaled = scaler.Bitmap();
  ASSERT_EQ(1024, scaled.Width());
  ASSERT_EQ(576, scaled.Height());
  EXPECT_EQ(0xFF000000u, PixelAt(scaled, 10, 300));
  // 360 * 1024 / 720 = 512; the probes at 500 and 524 keep 12 pixels away, clear of blending at
  // the edge.
  EXPECT_EQ(0xFF000000u, PixelAt(scaled, 500, 300)) << "the edge moves from 360 to 512";
  EXPECT_EQ(0xFFFFFFFFu, PixelAt(scaled, 524, 300));
  EXPECT_EQ(0xFFFFFFFFu, PixelAt(scaled, 1013, 300));
  EXPECT_EQ(0xFFFF0000u, PixelAt(scaled, 700, 0)) << "the top row stays on top";
  EXPECT_EQ(0xFFFFFFFFu, PixelAt(scaled, 700, 1));

  // The same scaler is used again, so the 1024-wide result must be gone after the failure.
  rtl::TBitmap empty;
  EXPECT_FALSE(scaler.Scale(empty, 100));
  EXPECT_FALSE(scaler.ErrorText().empty());
  EXPECT_EQ(0, scaler.Bitmap().Width());
}

}  // namespace
