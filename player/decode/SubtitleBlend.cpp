// Palette conversion and blending of bitmap subtitles; see SubtitleBlend.h.
#include "player/decode/SubtitleBlend.h"

#include <algorithm>

namespace {

// ITU-R BT.601 studio-range coefficients in 10-bit fixed point.
constexpr int kScaleBits = 10;
// Black level 16 plus one half for rounding, both scaled by 1024: black gives 16896 >> 10 = 16,
// white (881 * 255 + 16896) >> 10 = 235.
constexpr int kYOffset = (16 << kScaleBits) + (1 << (kScaleBits - 1));

uint8_t LumaOf(int r, int g, int b) {
  return static_cast<uint8_t>((263 * r + 517 * g + 101 * b + kYOffset) >> kScaleBits);
}

// weighted may be negative, so the shift has to be arithmetic; 128 is added after it. Greys stay
// at 128, and pure blue gives U = ((450 * 255 + 511) >> 10) + 128 = 240.
uint8_t ChromaOf(int weighted) {
  return static_cast<uint8_t>(((weighted + (512 << 0) - 1) >> kScaleBits) + 128);
}

// ((old << k) x (255 - a) + new x a) / (255 << k): new is the sum of 2^k source values.
int Blend(int alpha, int old, int sum, int shift) {
  // Scaling old by 2^shift gives it the same weight as the sum: alpha 0 returns old unchanged,
  // alpha 255 the mean of the summed values.
  return ((old << shift) * (255 - alpha) + sum * alpha) / (255 << shift);
}

struct TYuva {
  int Y, U, V, A;
};

TYuva Unpack(uint32_t entry) {
  return {static_cast<int>((entry >> 16) & 0xFF), static_cast<int>((entry >> 8) & 0xFF),
          static_cast<int>(entry & 0xFF), static_cast<int>(entry >> 24)};
}

}  // namespace

uint32_t PaletteEntryToYuva(uint32_t rgba) {
  const int a = static_cast<int>(rgba >> 24);
  const int r = static_cast<int>((rgba >> 16) & 0xFF);
  const int g = static_cast<int>((rgba >> 8) & 0xFF);
  const int b = static_cast<int>(rgba & 0xFF);
  const uint8_t y = LumaOf(r, g, b);
  const uint8_t u = ChromaOf(-152 * r - 298 * g + 450 * b);
  const uint8_t v = ChromaOf(450 * r - 377 * g - 74 * b);
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(y) << 16 |
         static_cast<uint32_t>(u) << 8 | v;
}

// Call it once per rectangle: a second pass would read the YUVA entries as RGBA. A rectangle
// without a palette is left alone.
void ConvertPaletteToYuva(AVSubtitleRect* rect) {
  auto* palette = reinterpret_cast<uint32_t*>(rect->data[1]);
  if (!palette) return;
  for (int i = 0; i < rect->nb_colors && i < 256; i++) palette[i] = PaletteEntryToYuva(palette[i]);
}

void BlendSubtitleRect(const TAVPicture& picture, int pictureWidth, int pictureHeight,
                       const AVSubtitleRect& rect, const TRangeTables* range) {
  const uint8_t* bitmap = rect.data[0];
  const auto* palette = reinterpret_cast<const uint32_t*>(rect.data[1]);
  if (!bitmap || !palette || pictureWidth <= 0 || pictureHeight <= 0) return;
  // The size is limited first, so the upper bounds for x and y can't go negative. A rectangle that
  // overhangs is then moved inside rather than cut: width 200 at x = 600 in a 720 wide picture
  // lands at 520.
  const int w = std::clamp(rect.w, 0, pictureWidth);
  const int h = std::clamp(rect.h, 0, pictureHeight);
  const int x = std::clamp(rect.x, 0, pictureWidth - w);
  const int y = std::clamp(rect.y, 0, pictureHeight - h);
  // Takes picture coordinates and subtracts the rectangle's origin to find the bitmap byte, an
  // index into the palette. Alpha bypasses the range tables.
  auto source = [&](int px, int py) {
    TYuva s = Unpack(palette[bitmap[(py - y) * rect.linesize[0] + (px - x)]]);
    if (range) s = {range->Luma[s.Y], range->Chroma[s.U], range->Chroma[s.V], s.A};
    return s;
  };
  // Luma: every covered sample.
  for (int py = y; py < y + h; py++) {
    uint8_t* line = picture.data[0] + py * picture.linesize[0];
    for (int px = x; px < x + w; px++) {
      const TYuva s = source(px, py);
      line[px] = static_cast<uint8_t>(Blend(s.A, line[px], s.Y, 0));
    }
  }
  // Chroma: one sample per 2 x 2 block, from the covered pixels of the block.
  for (int cy = y / 2; cy * 2 < y + h; cy++) {
    uint8_t* lineU = picture.data[1] + cy * picture.linesize[1];
    uint8_t* lineV = picture.data[2] + cy * picture.linesize[2];
    for (int cx = x / 2; cx * 2 < x + w; cx++) {
      // Blocks at an odd edge are only partly covered, so the inner loops are cut to the rectangle
      // and count what they add.
      int sumU = 0, sumV = 0, sumA = 0, count = 0;
      for (int py = std::max(cy * 2, y); py < std::min(cy * 2 + 2, y + h); py++)
        for (int px = std::max(cx * 2, x); px < std::min(cx * 2 + 2, x + w); px++) {
          const TYuva s = source(px, py);
          sumU += s.U;
          sumV += s.V;
          sumA += s.A;
          count++;
        }
      // Each direction covers one or two pixels, so a touched block counts 1, 2 or 4, and shift is
      // its base-2 logarithm.
      const int shift = count == 4 ? 2 : count == 2 ? 1 : 0;
      // Alpha is divided by four whatever the count, so uncovered pixels weigh as transparent: two
      // opaque pixels give 510 >> 2 = 127, about half strength, while the colour is the mean of
      // those two alone.
      lineU[cx] = static_cast<uint8_t>(Blend(sumA >> 2, lineU[cx], sumU, shift));
      lineV[cx] = static_cast<uint8_t>(Blend(sumA >> 2, lineV[cx], sumV, shift));
    }
  }
}
