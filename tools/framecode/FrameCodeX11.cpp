// Reading the frame code from an X11 window grab: a 32-bit little-endian TrueColor XImage is
// already BGRA and is read in place; any other layout is converted pixel by pixel first.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <vector>

#include "tools/framecode/FrameCode.h"

namespace framecode {
namespace {

constexpr int kBytesPerPixel = 4;
constexpr unsigned long kRedMask = 0xFF0000;
constexpr unsigned long kGreenMask = 0x00FF00;
constexpr unsigned long kBlueMask = 0x0000FF;

bool IsBgra(const XImage& image) {
  return image.bits_per_pixel == 32 && image.byte_order == LSBFirst && image.red_mask == kRedMask &&
         image.green_mask == kGreenMask && image.blue_mask == kBlueMask;
}

// One colour component of a pixel, scaled to 0..255 whatever the width of its mask.
uint8_t Component(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const unsigned long value = (pixel & mask) >> std::countr_zero(mask);
  const unsigned long maximum = mask >> std::countr_zero(mask);
  return static_cast<uint8_t>(value * 255 / maximum);
}

std::vector<uint8_t> ToBgra(const XImage& image) {
  std::vector<uint8_t> bgra(static_cast<size_t>(image.width) * image.height * kBytesPerPixel);
  auto* source = const_cast<XImage*>(&image);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const unsigned long pixel = XGetPixel(source, x, y);
      uint8_t* out = &bgra[(static_cast<size_t>(y) * image.width + x) * kBytesPerPixel];
      out[0] = Component(pixel, image.blue_mask);
      out[1] = Component(pixel, image.green_mask);
      out[2] = Component(pixel, image.red_mask);
      out[3] = 255;
    }
  }
  return bgra;
}

}  // namespace

TReading ReadFrameCode(const _XImage& image) {
  if (IsBgra(image)) {
    return ReadFrameCode(reinterpret_cast<const uint8_t*>(image.data), image.width, image.height,
                         image.bytes_per_line);
  }
  const auto bgra = ToBgra(image);
  return ReadFrameCode(bgra.data(), image.width, image.height, image.width * kBytesPerPixel);
}

}  // namespace framecode
