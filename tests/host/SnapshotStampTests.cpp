// The snapshot stamp: the label touches only its corner and stays inside the picture (scaled on
// wide pictures, its name cut on narrow ones), and every glyph of the font can be told apart.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "host/SnapshotStamp.h"
#include "host/StampFont.h"
#include "rtl/Bitmap.h"

namespace {

constexpr uint8_t kBackdrop = 0x80;

void FillBackdrop(rtl::TBitmap& bitmap, int width, int height) {
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    std::memset(bitmap.ScanLine(y), kBackdrop, static_cast<size_t>(bitmap.BytesPerLine()));
}

bool IsBackdrop(const rtl::TBitmap& bitmap, int x, int y) {
  const uint8_t* pixel = bitmap.ScanLine(y) + x * rtl::TBitmap::kBytesPerPixel;
  return pixel[0] == kBackdrop && pixel[1] == kBackdrop && pixel[2] == kBackdrop &&
         pixel[3] == kBackdrop;
}

// The box's pixels, row by row, from its right edge leftwards over WIDTH columns.
std::vector<uint8_t> RightColumns(const rtl::TBitmap& bitmap, const TStampBox& box, int width) {
  std::vector<uint8_t> pixels;
  for (int y = 0; y < box.Height; ++y) {
    const uint8_t* row = bitmap.ScanLine(y) + (box.Width - width) * rtl::TBitmap::kBytesPerPixel;
    pixels.insert(pixels.end(), row, row + width * rtl::TBitmap::kBytesPerPixel);
  }
  return pixels;
}

TEST(SnapshotStamp, ChangesOnlyTheCornerAndStaysInsideThePicture) {
  const struct {
    int width, height;
    std::string name;
    int boxHeight;  // 0: the picture's own height (too low for the whole box)
  } cases[] = {
      {320, 240, "inspection.mp4", 13},      {1920, 1080, "inspection.mp4", 26},  // wide: scaled 2x
      {120, 60, std::string(300, 'n'), 13},                                       // long name cut
      {1001, 40, std::string(300, 'n'), 26}, {7, 5, "clip.mp4", 0},  // smaller than one glyph
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    rtl::TBitmap bitmap;
    FillBackdrop(bitmap, c.width, c.height);
    const TStampBox box = StampSnapshot(bitmap, c.name, "0:12:31.400  #18785");
    EXPECT_EQ(box.Height, c.boxHeight ? c.boxHeight : c.height);
    EXPECT_GT(box.Width, 0);
    EXPECT_LE(box.Width, c.width);
    int lit = 0, dark = 0, outside = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const bool inBox = x < box.Width && y < box.Height;
        if (!inBox)
          outside += !IsBackdrop(bitmap, x, y);
        else if (IsBackdrop(bitmap, x, y))
          ++outside;  // the box covers its whole area
        else
          (bitmap.ScanLine(y)[x * 4] > kBackdrop ? lit : dark)++;
      }
    }
    EXPECT_EQ(outside, 0);
    if (c.boxHeight) {
      EXPECT_GT(lit, 0) << "light text";
    }
    EXPECT_GT(dark, lit) << "on a dark box";
  }
}

TEST(SnapshotStamp, ACutNameKeepsThePositionWholeAtTheRight) {
  const std::string place = "1:02:03.040  #93723";
  rtl::TBitmap cut, whole;
  FillBackdrop(cut, 200, 40);
  FillBackdrop(whole, 400, 40);
  const TStampBox cutBox = StampSnapshot(cut, std::string(100, 'W'), place);
  const TStampBox wholeBox = StampSnapshot(whole, "W", place);
  EXPECT_GT(cutBox.Width, 200 - 6 - 6) << "the cut label fills the width";
  const int placeWidth = static_cast<int>(place.size()) * 6 + 3;
  EXPECT_EQ(RightColumns(cut, cutBox, placeWidth), RightColumns(whole, wholeBox, placeWidth));
  // An empty picture is left alone.
  rtl::TBitmap empty;
  EXPECT_EQ(StampSnapshot(empty, "a", place).Width, 0);
}

TEST(StampFont, EveryPrintableGlyphDiffersAndOthersShowAsQuestionMarks) {
  std::set<std::vector<uint8_t>> glyphs;
  for (char c = ' '; c <= '~'; ++c) {
    const uint8_t* glyph = StampGlyph(c);
    std::vector<uint8_t> columns(glyph, glyph + kStampGlyphWidth);
    for (uint8_t column : columns) EXPECT_EQ(column >> kStampGlyphHeight, 0) << c;
    EXPECT_TRUE(glyphs.insert(columns).second) << "'" << c << "' looks like another glyph";
  }
  for (char c : {'\n', '\x7F', '\xC3'}) EXPECT_EQ(StampGlyph(c), StampGlyph('?'));
}

}  // namespace
