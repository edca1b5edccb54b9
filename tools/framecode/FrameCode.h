// The frame code: a machine-readable frame number painted into every test picture, and its
// reader. kvx-mkclip paints it; tests, tools and benchmarks read it back from snapshots, decoded
// pictures and X11 window grabs.
//
// The code is two bands of 32 large black/white cells spanning the picture width, one near the
// top and one near the bottom: a 3-cell marker that tells the two bands apart, the frame number
// in 24 bits, a 4-bit CRC and a white stop cell. Cells are wide enough to survive lossy coding,
// half-size scaling and YUV-to-RGB conversion; the two distinct markers make a vertical flip
// visible. The reader first finds the picture inside black borders (letterbox or pillarbox), then
// samples the middle of every cell, and reports a picture it cannot read with confidence as
// unreadable instead of guessing. No dependency beyond the C++ library (and X11's XImage layout).
#pragma once

#include <cstdint>
#include <string>

struct _XImage;

namespace framecode {

// Where the parts of a test picture sit, as fractions of the picture's height.
struct TBandLayout {
  double Top;
  double Bottom;
};
inline constexpr int kCells = 32;
inline constexpr int kFrameBits = 24;
inline constexpr int64_t kMaxFrame = (int64_t{1} << kFrameBits) - 1;
inline constexpr TBandLayout kTopBand{0.05, 0.15};
inline constexpr TBandLayout kBottomBand{0.85, 0.95};

// Paints both code bands for frameNumber into a BGRA picture (rows top-down, stride in bytes).
void PaintFrameCode(uint8_t* bgra, int width, int height, int stride, int64_t frameNumber);

struct TArea {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
};

struct TReading {
  bool Readable = false;
  int64_t Frame = -1;    // the frame number, when readable
  bool Flipped = false;  // the picture is upside down
  TArea Area;            // the picture found inside the black borders, in top-down rows
  std::string Reason;    // why the picture could not be read
};

// Reads the frame number from a BGRA buffer: width x height pixels, stride bytes a row;
// bottomUp says that the buffer's first row is the picture's bottom row (as in a DIB).
TReading ReadFrameCode(const uint8_t* bgra, int width, int height, int stride,
                       bool bottomUp = false);

// Reads the frame number from an X11 window grab (an XImage from XGetImage, ZPixmap).
TReading ReadFrameCode(const _XImage& image);

}  // namespace framecode
