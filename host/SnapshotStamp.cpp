// The snapshot label: see SnapshotStamp.h.
#include "host/SnapshotStamp.h"

#include <algorithm>
#include <cstdint>

#include "host/StampFont.h"
#include "rtl/Bitmap.h"

namespace {

// Draws the label by visiting each pixel of its box once and mapping it back to a font pixel, so
// box and text are written in one pass. The text is first cut to the number of glyphs the bitmap's
// width allows; the box is then sized from that text and clamped to the bitmap, which keeps the
// writes inside it.
constexpr int kStampPadding = 3;                     // box border around the text, in font pixels
constexpr int kStampAdvance = kStampGlyphWidth + 1;  // one column between glyphs
constexpr uint8_t kStampBoxShade = 0x18;
constexpr uint8_t kStampTextShade = 0xF0;
const std::string kStampEllipsis = "...";
const std::string kStampGap = "  ";

// The longest label that fits COLUMNS glyphs: the name cut first, then the whole label.
std::string FittedLabel(const std::string& name, const std::string& place, size_t columns) {
  std::string label = name + kStampGap + place;
  if (label.size() <= columns) return label;
  const size_t tail = kStampGap.size() + place.size();
  // Cutting the name needs room for at least one of its characters. With an 11-character name, a
  // 4-character place and 12 columns, the tail is 6 and the name keeps 12 - 6 - 3 = 3.
  if (columns >= tail + kStampEllipsis.size() + 1)
    return name.substr(0, columns - tail - kStampEllipsis.size()) + kStampEllipsis + kStampGap +
           place;
  return label.substr(0, columns);
}

void FillStampPixel(rtl::TBitmap& bitmap, int x, int y, uint8_t shade) {
  uint8_t* pixel = bitmap.ScanLine(y) + static_cast<size_t>(x) * rtl::TBitmap::kBytesPerPixel;
  pixel[0] = pixel[1] = pixel[2] = shade;
  pixel[3] = 0xFF;
}

}  // namespace

TStampBox StampSnapshot(rtl::TBitmap& bitmap, const std::string& name, const std::string& place) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return {};
  const int scale = bitmap.Width() > kStampLargeFrom ? 2 : 1;
  const int usable = bitmap.Width() / scale - 2 * kStampPadding + 1;  // the last glyph needs no gap
  const std::string label =
      FittedLabel(name, place, static_cast<size_t>(std::max(usable, 0) / kStampAdvance));
  TStampBox box;
  box.Width =
      std::min(bitmap.Width(),
               scale * (2 * kStampPadding + static_cast<int>(label.size()) * kStampAdvance - 1));
  box.Height = std::min(bitmap.Height(), scale * (2 * kStampPadding + kStampGlyphHeight));
  for (int y = 0; y < box.Height; ++y) {
    for (int x = 0; x < box.Width; ++x) {
      const int column = x / scale - kStampPadding;
      const int row = y / scale - kStampPadding;
      bool lit = false;
      // The left border gives columns -3 to -1, ruled out first because their remainder would be a
      // negative glyph column. The right border passes, but its index lies past the label, so it
      // stays dark.
      if (column >= 0 && row >= 0 && row < kStampGlyphHeight &&
          column % kStampAdvance < kStampGlyphWidth) {
        const size_t index = static_cast<size_t>(column / kStampAdvance);
        lit = index < label.size() && (StampGlyph(label[index])[column % kStampAdvance] >> row & 1);
      }
      FillStampPixel(bitmap, x, y, lit ? kStampTextShade : kStampBoxShade);
    }
  }
  return box;
}
