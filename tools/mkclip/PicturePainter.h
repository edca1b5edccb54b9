// The test picture: a grey background, the frame code bands (for machines), the frame number
// in large seven-segment digits (for people) and a yellow box that moves with the frame number
// (so that a frozen picture shows). Painted as BGRA; the video encoder converts it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace mkclip {

struct Rect {
  int x;
  int y;
  int width;
  int height;
};

// Draws a number as seven-segment digits centred in `box`, through fill(rect) for each segment.
void DrawNumber(int64_t number, const Rect& box, const std::function<void(const Rect&)>& fill);

class PicturePainter {
 public:
  PicturePainter(int width, int height);

  // Paints picture `frame`; an interlaced picture shows the moving box half a frame later in
  // its bottom field, as a camera filming fields would.
  void Paint(int64_t frame, bool interlaced);

  const uint8_t* Pixels() const { return pixels_.data(); }
  int Stride() const { return width_ * 4; }

 private:
  void PaintScene(std::vector<uint8_t>& target, int64_t frame, double motion);
  void Fill(std::vector<uint8_t>& target, const Rect& rect, uint32_t bgra);

  int width_;
  int height_;
  std::vector<uint8_t> pixels_;
  std::vector<uint8_t> laterField_;
};

}  // namespace mkclip
