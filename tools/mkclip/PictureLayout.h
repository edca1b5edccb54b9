// Where the moving parts of a kvx-mkclip test picture are: the yellow box that moves with the
// frame number, and the 1-pixel hairlines that --hairlines draws across it. kvx-mkclip paints
// with these functions, and tests use the same ones to find what to look at. Header only, on
// the C++ library alone, so that any test can include it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace mkclip {

struct TRect {
  int X;
  int Y;
  int Width;
  int Height;
};

// The box's rows, as fractions of the picture's height (between the digits and the subtitles).
inline constexpr double kBoxTop = 0.53;
inline constexpr double kBoxBottom = 0.63;
inline constexpr int kBoxWidthDivisor = 10;  // the box is a tenth of the width
inline constexpr int kBoxStepDivisor = 64;   // it advances width/64 pixels a frame, wrapping

// The box at a point of its motion (the frame number; an interlaced picture's later field is
// at the frame number + 0.5).
inline TRect BoxRect(int width, int height, double motion) {
  const int boxWidth = std::max(1, width / kBoxWidthDivisor);
  const int step = std::max(1, width / kBoxStepDivisor);
  const int travel = std::max(1, width - boxWidth);
  const int boxX = static_cast<int>(static_cast<int64_t>(motion * step) % travel);
  const int boxTop = static_cast<int>(kBoxTop * height);
  return {boxX, boxTop, boxWidth, static_cast<int>(kBoxBottom * height) - boxTop};
}

// One hairline: row Row, from column Left up to (not including) Right, black or white.
struct THairline {
  int Row;
  int Left;
  int Right;
  bool White;
};

inline constexpr int kHairlines = 4;
inline constexpr int kHairlineSpacing =
    3;  // rows from one hairline to the next: both fields get some
inline constexpr int kHairlineInset = 2;  // rows from the box's top to the first

// The hairlines of a picture at a point of its motion: up to four rows inside the box's band,
// starting two rows below its top and three rows apart, alternately black and white (the first
// black), each running from one box width left of the box to one box width right of it
// (within the picture). They move with the box, so they sit where the picture changes; the grey
// on either side of the box is where their contrast is plain. A band too low for a line that
// keeps a grey row below it gets fewer lines.
inline std::vector<THairline> Hairlines(int width, int height, double motion) {
  const TRect box = BoxRect(width, height, motion);
  std::vector<THairline> lines;
  for (int k = 0; k < kHairlines; ++k) {
    const int row = box.Y + kHairlineInset + kHairlineSpacing * k;
    if (row + 1 >= box.Y + box.Height) break;
    lines.push_back(
        {row, std::max(0, box.X - box.Width), std::min(width, box.X + 2 * box.Width), k % 2 == 1});
  }
  return lines;
}

}  // namespace mkclip
