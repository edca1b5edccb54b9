// Painting of the test picture (see PicturePainter.h).
#include "tools/mkclip/PicturePainter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "tools/framecode/FrameCode.h"

namespace mkclip {
namespace {

constexpr uint32_t kBackground = 0xFF707068;  // BGRA words: 0xAARRGGBB
constexpr uint32_t kDigitColour = 0xFFFFFFFF;
constexpr uint32_t kBoxColour = 0xFFF0D020;

// Vertical placement, as fractions of the height; the code bands lie outside these.
constexpr double kDigitsTop = 0.20;
constexpr double kDigitsBottom = 0.50;
constexpr double kBoxTop = 0.53;
constexpr double kBoxBottom = 0.63;
constexpr int kBoxWidthDivisor = 10;
constexpr int kBoxStepDivisor = 64;

// Seven segments a..g as bits 0..6, per digit.
constexpr uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
constexpr int kStrokeDivisor = 8;  // a segment's thickness is the digit height / this
constexpr int kDigitGapDivisor = 4;  // the gap between digits is the digit width / this

void DrawDigit(int digit, const Rect& cell, const std::function<void(const Rect&)>& fill) {
  const int t = std::max(1, cell.height / kStrokeDivisor);
  const int w = cell.width;
  const int half = cell.height / 2;
  const Rect segments[7] = {
      {cell.x, cell.y, w, t},                             // a: top
      {cell.x + w - t, cell.y, t, half},                  // b: upper right
      {cell.x + w - t, cell.y + half, t, half},           // c: lower right
      {cell.x, cell.y + cell.height - t, w, t},           // d: bottom
      {cell.x, cell.y + half, t, half},                   // e: lower left
      {cell.x, cell.y, t, half},                          // f: upper left
      {cell.x, cell.y + half - t / 2, w, t},              // g: middle
  };
  for (int s = 0; s < 7; ++s)
    if (kSegments[digit] & (1 << s)) fill(segments[s]);
}

}  // namespace

void DrawNumber(int64_t number, const Rect& box, const std::function<void(const Rect&)>& fill) {
  const std::string digits = std::to_string(number);
  const int count = static_cast<int>(digits.size());
  int digitHeight = box.height;
  int digitWidth = digitHeight / 2;
  int gap = std::max(1, digitWidth / kDigitGapDivisor);
  if (count * (digitWidth + gap) > box.width) {
    digitWidth = box.width / count * kDigitGapDivisor / (kDigitGapDivisor + 1);
    gap = std::max(1, digitWidth / kDigitGapDivisor);
    digitHeight = std::min(digitHeight, 2 * digitWidth);
  }
  const int total = count * digitWidth + (count - 1) * gap;
  int x = box.x + (box.width - total) / 2;
  const int y = box.y + (box.height - digitHeight) / 2;
  for (char c : digits) {
    DrawDigit(c - '0', {x, y, digitWidth, digitHeight}, fill);
    x += digitWidth + gap;
  }
}

PicturePainter::PicturePainter(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height * 4) {}

void PicturePainter::Fill(std::vector<uint8_t>& target, const Rect& rect, uint32_t bgra) {
  const int x0 = std::clamp(rect.x, 0, width_);
  const int x1 = std::clamp(rect.x + rect.width, 0, width_);
  const int y0 = std::clamp(rect.y, 0, height_);
  const int y1 = std::clamp(rect.y + rect.height, 0, height_);
  for (int y = y0; y < y1; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(target.data() + static_cast<size_t>(y) * Stride());
    std::fill(row + x0, row + x1, bgra);
  }
}

void PicturePainter::PaintScene(std::vector<uint8_t>& target, int64_t frame, double motion) {
  Fill(target, {0, 0, width_, height_}, kBackground);
  const int digitsTop = static_cast<int>(kDigitsTop * height_);
  const Rect digits{width_ / 16, digitsTop, width_ - width_ / 8, static_cast<int>(kDigitsBottom * height_) - digitsTop};
  DrawNumber(frame, digits, [&](const Rect& r) { Fill(target, r, kDigitColour); });

  const int boxWidth = std::max(1, width_ / kBoxWidthDivisor);
  const int step = std::max(1, width_ / kBoxStepDivisor);
  const int travel = std::max(1, width_ - boxWidth);
  const int boxX = static_cast<int>(static_cast<int64_t>(motion * step) % travel);
  const int boxTop = static_cast<int>(kBoxTop * height_);
  Fill(target, {boxX, boxTop, boxWidth, static_cast<int>(kBoxBottom * height_) - boxTop}, kBoxColour);

  framecode::PaintFrameCode(target.data(), width_, height_, Stride(), frame);
}

void PicturePainter::Paint(int64_t frame, bool interlaced) {
  PaintScene(pixels_, frame, static_cast<double>(frame));
  if (!interlaced) return;
  laterField_.resize(pixels_.size());
  PaintScene(laterField_, frame, frame + 0.5);
  for (int y = 1; y < height_; y += 2) {
    const size_t offset = static_cast<size_t>(y) * Stride();
    std::memcpy(pixels_.data() + offset, laterField_.data() + offset, Stride());
  }
}

}  // namespace mkclip
