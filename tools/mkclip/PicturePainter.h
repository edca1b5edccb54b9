// The test picture: a grey background, the frame code bands (for machines), the frame number
// in large seven-segment digits (for people) and a yellow box that moves with the frame number
// (so that a frozen picture shows); on request, hairlines across the box and noise outside the
// code bands. Painted as BGRA; the video encoder converts it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tools/mkclip/PictureLayout.h"

namespace mkclip {

// Draws a number as seven-segment digits centred in `box`, through fill(rect) for each segment.
void DrawNumber(int64_t number, const TRect& box, const std::function<void(const TRect&)>& fill);

// What a picture has beyond the standard content.
struct TPictureExtras {
  bool Hairlines = false;  // 1-pixel lines across the moving box (PictureLayout.h)
  int Noise = 0;           // camera-like noise of this standard deviation in 8-bit steps; 0: none
};

class TPicturePainter {
 public:
  TPicturePainter(int width, int height, TPictureExtras extras = {});

  // Paints picture `frame`; an interlaced picture shows the moving box half a frame later in
  // its bottom field, as a camera filming fields would.
  void Paint(int64_t frame, bool interlaced);

  const uint8_t* Pixels() const { return FPixels.data(); }
  int Stride() const { return FWidth * 4; }

 private:
  void PaintScene(std::vector<uint8_t>& target, int64_t frame, double motion);
  void Fill(std::vector<uint8_t>& target, const TRect& rect, uint32_t bgra);
  void AddNoise(int64_t frame);
  // The hairlines at a point of the box's motion, on rows of one parity (negative: all rows).
  void DrawHairlines(double motion, int parity);

  int FWidth;
  int FHeight;
  TPictureExtras FExtras;
  std::vector<uint8_t> FPixels;
  std::vector<uint8_t> FLaterField;
};

}  // namespace mkclip
