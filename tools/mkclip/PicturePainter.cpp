// Painting of the test picture (see PicturePainter.h).
#include "tools/mkclip/PicturePainter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "tools/framecode/FrameCode.h"

namespace mkclip {
namespace {

// Paints one numbered test picture into a BGRA buffer that the painter owns and reuses. Paint
// draws a full scene through PaintScene, which lays down background, digits, box and frame code in
// that order, with Fill doing the clipped rectangles. For interlaced pictures it draws a second
// scene half a frame later and takes every other row from it.
constexpr uint32_t kBackground = 0xFF707068;  // BGRA words: 0xAARRGGBB
constexpr uint32_t kDigitColour = 0xFFFFFFFF;
constexpr uint32_t kBoxColour = 0xFFF0D020;

// Vertical placement, as fractions of the height; the code bands lie outside these.
constexpr double kDigitsTop = 0.20;
constexpr double kDigitsBottom = 0.50;
constexpr uint32_t kHairlineBlack = 0xFF000000;
constexpr uint32_t kHairlineWhite = 0xFFFFFFFF;
constexpr uint64_t kNoiseSeed =
    0x6B76782D6E6F6973ull;  // fixed: the same picture gets the same noise
// The sum of two uniform bytes less 255 has a standard deviation of 104.2 (255.5 / sqrt(6)).
constexpr int kTwoByteSpread = 104;

// Seven segments a..g as bits 0..6, per digit.
constexpr uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
constexpr int kStrokeDivisor = 8;    // a segment's thickness is the digit height / this
constexpr int kDigitGapDivisor = 4;  // the gap between digits is the digit width / this

void DrawDigit(int digit, const TRect& cell, const std::function<void(const TRect&)>& fill) {
  const int t = std::max(1, cell.Height / kStrokeDivisor);
  const int w = cell.Width;
  const int half = cell.Height / 2;
  const TRect segments[7] = {
      {cell.X, cell.Y, w, t},                    // a: top
      {cell.X + w - t, cell.Y, t, half},         // b: upper right
      {cell.X + w - t, cell.Y + half, t, half},  // c: lower right
      {cell.X, cell.Y + cell.Height - t, w, t},  // d: bottom
      {cell.X, cell.Y + half, t, half},          // e: lower left
      {cell.X, cell.Y, t, half},                 // f: upper left
      {cell.X, cell.Y + half - t / 2, w, t},     // g: middle
  };
  for (int s = 0; s < 7; ++s)
    if (kSegments[digit] & (1 << s)) fill(segments[s]);
}

// SplitMix64: a fast generator with a good spread from any seed.
uint64_t NextRandom(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Rows that hold a code band, one row of margin included: noise stays out of them, so that
// the frame code reads as well as without it.
bool InCodeBand(int row, int height) {
  for (const auto& band : {framecode::kTopBand, framecode::kBottomBand})
    if (row + 1 >= static_cast<int>(band.Top * height) &&
        row <= static_cast<int>(band.Bottom * height) + 1)
      return true;
  return false;
}

}  // namespace

void DrawNumber(int64_t number, const TRect& box, const std::function<void(const TRect&)>& fill) {
  const std::string digits = std::to_string(number);
  const int count = static_cast<int>(digits.size());
  int digitHeight = box.Height;
  int digitWidth = digitHeight / 2;
  int gap = std::max(1, digitWidth / kDigitGapDivisor);
  // Digits are half as wide as high unless the row would be too wide. In a box of 280x72, six
  // digits take 6*(36+9) = 270 and fit; seven would need 315.
  if (count * (digitWidth + gap) > box.Width) {
    // Shares the width out so that a digit and its gap, a quarter of the digit, fill one slot:
    // 280/7 = 40 gives 32 plus 8, and the height drops to 64 to keep the shape.
    digitWidth = box.Width / count * kDigitGapDivisor / (kDigitGapDivisor + 1);
    gap = std::max(1, digitWidth / kDigitGapDivisor);
    digitHeight = std::min(digitHeight, 2 * digitWidth);
  }
  const int total = count * digitWidth + (count - 1) * gap;
  int x = box.X + (box.Width - total) / 2;
  const int y = box.Y + (box.Height - digitHeight) / 2;
  for (char c : digits) {
    DrawDigit(c - '0', {x, y, digitWidth, digitHeight}, fill);
    x += digitWidth + gap;
  }
}

TPicturePainter::TPicturePainter(int width, int height, TPictureExtras extras)
    : FWidth(width),
      FHeight(height),
      FExtras(extras),
      FPixels(static_cast<size_t>(width) * height * 4) {}

// Clamping both edges lets callers pass rectangles that stick out of the picture; one wholly
// outside becomes empty. The target needs Stride() * FHeight bytes.
void TPicturePainter::Fill(std::vector<uint8_t>& target, const TRect& rect, uint32_t bgra) {
  const int x0 = std::clamp(rect.X, 0, FWidth);
  const int x1 = std::clamp(rect.X + rect.Width, 0, FWidth);
  const int y0 = std::clamp(rect.Y, 0, FHeight);
  const int y1 = std::clamp(rect.Y + rect.Height, 0, FHeight);
  for (int y = y0; y < y1; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(target.data() + static_cast<size_t>(y) * Stride());
    std::fill(row + x0, row + x1, bgra);
  }
}

void TPicturePainter::PaintScene(std::vector<uint8_t>& target, int64_t frame, double motion) {
  Fill(target, {0, 0, FWidth, FHeight}, kBackground);
  const int digitsTop = static_cast<int>(kDigitsTop * FHeight);
  const TRect digits{FWidth / 16, digitsTop, FWidth - FWidth / 8,
                     static_cast<int>(kDigitsBottom * FHeight) - digitsTop};
  DrawNumber(frame, digits, [&](const TRect& r) { Fill(target, r, kDigitColour); });

  Fill(target, BoxRect(FWidth, FHeight, motion), kBoxColour);

  framecode::PaintFrameCode(target.data(), FWidth, FHeight, Stride(), frame);
}

void TPicturePainter::Paint(int64_t frame, bool interlaced) {
  PaintScene(FPixels, frame, static_cast<double>(frame));
  if (interlaced) {
    FLaterField.resize(FPixels.size());
    PaintScene(FLaterField, frame, frame + 0.5);
    for (int y = 1; y < FHeight; y += 2) {
      const size_t offset = static_cast<size_t>(y) * Stride();
      std::memcpy(FPixels.data() + offset, FLaterField.data() + offset, Stride());
    }
  }
  if (FExtras.Noise > 0) AddNoise(frame);
  // Drawn over the noise, so that they are exactly black and white; an interlaced picture's
  // odd rows are its later field.
  if (FExtras.Hairlines) {
    DrawHairlines(static_cast<double>(frame), interlaced ? 0 : -1);
    if (interlaced) DrawHairlines(frame + 0.5, 1);
  }
}

void TPicturePainter::DrawHairlines(double motion, int parity) {
  for (const THairline& line : Hairlines(FWidth, FHeight, motion))
    if (parity < 0 || line.Row % 2 == parity)
      Fill(FPixels, {line.Left, line.Row, line.Right - line.Left, 1},
           line.White ? kHairlineWhite : kHairlineBlack);
}

// Adds to every colour of every pixel outside the code bands a value of about normal spread
// (a triangle of two uniform bytes), new in every picture, from a generator seeded by the
// frame number: sensor noise, which no codec can predict from one picture to the next.
void TPicturePainter::AddNoise(int64_t frame) {
  uint64_t state = kNoiseSeed ^ static_cast<uint64_t>(frame) * 0xD1B54A32D192ED03ull;
  for (int y = 0; y < FHeight; ++y) {
    if (InCodeBand(y, FHeight)) continue;
    uint8_t* row = FPixels.data() + static_cast<size_t>(y) * Stride();
    for (int x = 0; x < FWidth; ++x) {
      uint64_t bits = NextRandom(state);
      for (int c = 0; c < 3; ++c, bits >>= 16) {
        const int spread =
            static_cast<int>(bits & 0xFF) + static_cast<int>((bits >> 8) & 0xFF) - 255;
        const int value = row[4 * x + c] + spread * FExtras.Noise / kTwoByteSpread;
        row[4 * x + c] = static_cast<uint8_t>(std::clamp(value, 0, 255));
      }
    }
  }
}

}  // namespace mkclip
