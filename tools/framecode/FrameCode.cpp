// Painting and reading of the frame code (see FrameCode.h for the layout).
#include "tools/framecode/FrameCode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace framecode {
namespace {

// Turns a frame number into two rows of black and white cells and gets it back from a picture.
// Painting goes from EncodeBand to PaintBand once per band. Reading finds the lit area, averages
// the middle of each cell, thresholds the averages and then encodes the number again to compare
// all cells, so both directions depend on EncodeBand and a layout change there reaches the reader
// too. Nothing is kept between calls, and a picture that can't be read comes back with a reason
// text, not an exception.
constexpr int kMarkerCells = 3;
constexpr int kCrcBits = 4;
constexpr int kDataFirst = kMarkerCells;
constexpr int kCrcFirst = kDataFirst + kFrameBits;
constexpr int kStopCell = kCrcFirst + kCrcBits;
static_assert(kStopCell == kCells - 1, "the cells of a band add up to its width");

constexpr uint8_t kCrcPolynomial = 0x3;  // x^4 + x + 1
constexpr uint8_t kWhite = 255;
constexpr uint8_t kBlack = 0;

// Below this luma a pixel counts as border; a row or column needs this many brighter pixels
// to belong to the picture.
constexpr int kBorderLuma = 32;
// Up to three stray bright pixels, such as coding noise in a black border, don't make a row or
// column part of the picture.
constexpr int kMinBrightPixels = 4;
// One pixel per cell is the least SampleBand can tell apart.
constexpr int kMinAreaWidth = kCells;
constexpr int kMinAreaHeight = 20;
// Black and white cells must differ by this much, and every cell must lie this far (as a
// fraction of that difference) from the middle between them, or the band is not read.
constexpr int kMinContrast = 80;
constexpr double kMinCellMargin = 0.25;

enum TBand : int32_t { bdTop, bdBottom };
constexpr std::array<std::array<bool, kMarkerCells>, 2> kMarkers{
    {{true, true, false}, {false, true, true}}};

using TBits = std::array<bool, kCells>;

// Works bit by bit from the highest bit down, starting at zero. The marker 1,1,0 takes the
// register through 3, 5 and 10.
uint8_t Crc4(const TBits& bits, int count) {
  uint8_t crc = 0;
  for (int i = 0; i < count; ++i) {
    const bool top = (crc >> 3) & 1;
    crc = static_cast<uint8_t>((crc << 1) & 0xF);
    if (top != bits[i]) crc ^= kCrcPolynomial;
  }
  return crc;
}

TBits EncodeBand(TBand band, int64_t frame) {
  TBits bits{};
  const auto& marker = kMarkers[static_cast<int>(band)];
  std::copy(marker.begin(), marker.end(), bits.begin());
  // The highest bit comes first, which DecodeBand relies on when it shifts the cells back in. Only
  // the low 24 bits are painted, so 16777216 would look like frame 0.
  for (int i = 0; i < kFrameBits; ++i) bits[kDataFirst + i] = (frame >> (kFrameBits - 1 - i)) & 1;
  // The checksum covers the marker as well as the number, so the same frame has different check
  // bits in the two bands.
  const uint8_t crc = Crc4(bits, kCrcFirst);
  for (int i = 0; i < kCrcBits; ++i) bits[kCrcFirst + i] = (crc >> (kCrcBits - 1 - i)) & 1;
  // This white cell and the white first cell of the top marker light up both side edges, so
  // FindPictureArea finds the full width even if the rest of the picture is dark there.
  bits[kStopCell] = true;
  return bits;
}

void PaintBand(uint8_t* bgra, int width, int height, int stride, const TBandLayout& layout,
               const TBits& bits) {
  const int y0 = static_cast<int>(layout.Top * height);
  const int y1 = static_cast<int>(layout.Bottom * height);
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = bgra + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      // The integer division spreads the remainder over the cells and leaves no gap. At width 100,
      // pixels 0 to 3 fall in cell 0 and pixels 4 to 6 in cell 1.
      const uint8_t v = bits[x * kCells / width] ? kWhite : kBlack;
      row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = v;
      row[4 * x + 3] = kWhite;
    }
  }
}

// A read-only BGRA picture with top-down row access.
struct TView {
  const uint8_t* Pixels;
  int Width;
  int Height;
  int Stride;
  bool BottomUp;

  const uint8_t* Row(int y) const {
    const int stored = BottomUp ? Height - 1 - y : y;
    return Pixels + static_cast<ptrdiff_t>(stored) * Stride;
  }
  int Luma(int x, int y) const {
    const uint8_t* p = Row(y) + 4 * x;
    // The weights are in B, G, R order and add up to 256, so white stays exactly 255 after the
    // shift.
    return (29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8;
  }
};

// Trims dark rows first, then dark columns. The band positions are fractions of the area found
// here, so the picture needs bright pixels close to its top and bottom edges, or the bands are
// looked for in the wrong rows.
std::optional<TArea> FindPictureArea(const TView& view) {
  auto brightInRow = [&](int y, int x0, int x1) {
    int count = 0;
    for (int x = x0; x < x1; ++x) count += view.Luma(x, y) > kBorderLuma;
    return count;
  };
  int top = 0;
  while (top < view.Height && brightInRow(top, 0, view.Width) < kMinBrightPixels) ++top;
  int bottom = view.Height - 1;
  while (bottom > top && brightInRow(bottom, 0, view.Width) < kMinBrightPixels) --bottom;
  // In an all-dark picture top has run past the last row, and the column scan must not start.
  if (top >= view.Height) return std::nullopt;

  // Columns are counted between top and bottom only, so stray pixels in the borders above and
  // below add nothing.
  std::vector<int> columns(view.Width, 0);
  for (int y = top; y <= bottom; ++y)
    for (int x = 0; x < view.Width; ++x) columns[x] += view.Luma(x, y) > kBorderLuma;
  int left = 0;
  while (left < view.Width && columns[left] < kMinBrightPixels) ++left;
  int right = view.Width - 1;
  while (right > left && columns[right] < kMinBrightPixels) --right;
  const TArea area{left, top, right - left + 1, bottom - top + 1};
  // Also catches the case where no column is bright enough: left is then Width and right is Width
  // - 1, which gives a width of 0.
  if (area.Width < kMinAreaWidth || area.Height < kMinAreaHeight) return std::nullopt;
  return area;
}

// The mean luma of the middle of every cell of the band that lies at `layout` in the area.
std::array<int, kCells> SampleBand(const TView& view, const TArea& area,
                                   const TBandLayout& layout) {
  const double bandTop = area.Y + layout.Top * area.Height;
  const double bandHeight = (layout.Bottom - layout.Top) * area.Height;
  // Only the middle half of the band's height is used, away from edges blurred by scaling or
  // coding.
  const int y0 = static_cast<int>(bandTop + bandHeight / 4);
  const int y1 = std::max(y0 + 1, static_cast<int>(bandTop + 3 * bandHeight / 4));
  const double cellWidth = static_cast<double>(area.Width) / kCells;
  std::array<int, kCells> means{};
  for (int i = 0; i < kCells; ++i) {
    const int x0 = area.X + static_cast<int>((i + 0.25) * cellWidth);
    // The middle half of the cell: with an area 640 wide a cell has 20 pixels, and cell 0 is
    // sampled from 5 to 14. The max keeps at least one pixel in tiny pictures, without which the
    // mean would divide by zero.
    const int x1 = std::max(x0 + 1, area.X + static_cast<int>((i + 0.75) * cellWidth));
    long sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) sum += view.Luma(x, y);
    means[i] = static_cast<int>(sum / (static_cast<long>(y1 - y0) * (x1 - x0)));
  }
  return means;
}

struct TBandReading {
  TBand Band;
  int64_t Frame;
};

// Turns cell means into bits and checks marker, CRC and stop cell; nullopt with a reason set
// when any of them fails.
std::optional<TBandReading> DecodeBand(const std::array<int, kCells>& means, std::string& reason) {
  // Both markers hold black and white cells, so the extremes are real black and white levels even
  // for frame 0.
  const auto [lo, hi] = std::minmax_element(means.begin(), means.end());
  if (*hi - *lo < kMinContrast) {
    reason = "no contrast in the code band";
    return std::nullopt;
  }
  const double middle = (*hi + *lo) / 2.0;
  // With levels 16 and 235 the middle is 125.5 and the margin 54.75, so a mean between 70.75 and
  // 180.25 rejects the band.
  const double margin = kMinCellMargin * (*hi - *lo);
  TBits bits{};
  for (int i = 0; i < kCells; ++i) {
    if (std::abs(means[i] - middle) < margin) {
      reason = "a code cell is neither black nor white";
      return std::nullopt;
    }
    bits[i] = means[i] > middle;
  }
  int64_t frame = 0;
  for (int i = 0; i < kFrameBits; ++i) frame = (frame << 1) | bits[kDataFirst + i];
  // Encoding the number again checks marker, checksum and stop cell in one comparison. The markers
  // differ, so at most one band can match.
  for (TBand band : {bdTop, bdBottom}) {
    if (EncodeBand(band, frame) == bits) return TBandReading{band, frame};
  }
  reason = "code band marker or checksum does not match";
  return std::nullopt;
}

}  // namespace

void PaintFrameCode(uint8_t* bgra, int width, int height, int stride, int64_t frameNumber) {
  PaintBand(bgra, width, height, stride, kTopBand, EncodeBand(bdTop, frameNumber));
  PaintBand(bgra, width, height, stride, kBottomBand, EncodeBand(bdBottom, frameNumber));
}

// The checks run from cheap to costly and the first failure sets Reason. Area is filled in before
// decoding, so a caller gets it even when the code itself is unreadable.
TReading ReadFrameCode(const uint8_t* bgra, int width, int height, int stride, bool bottomUp) {
  TReading reading;
  // A negative stride is refused here too; upside-down storage is passed as bottomUp instead.
  if (!bgra || width <= 0 || height <= 0 || stride < 4 * width) {
    reading.Reason = "no picture";
    return reading;
  }
  const TView view{bgra, width, height, stride, bottomUp};
  const auto area = FindPictureArea(view);
  if (!area) {
    reading.Reason = "no picture inside the borders";
    return reading;
  }
  reading.Area = *area;
  const auto upper = DecodeBand(SampleBand(view, *area, kTopBand), reading.Reason);
  const auto lower =
      upper ? DecodeBand(SampleBand(view, *area, kBottomBand), reading.Reason) : std::nullopt;
  if (!upper || !lower) return reading;
  // An intact picture has one band of each kind with the same number. Two equal markers or two
  // numbers mean that the reading can't be relied on.
  if (upper->Band == lower->Band || upper->Frame != lower->Frame) {
    reading.Reason = "the two code bands disagree";
    return reading;
  }
  reading.Readable = true;
  reading.Frame = upper->Frame;
  // A vertical flip swaps the bands but leaves the order of the cells alone, so the bottom marker
  // then turns up in the upper place.
  reading.Flipped = upper->Band == bdBottom;
  return reading;
}

}  // namespace framecode
