// Limited- to full-range expansion of the overlays' pictures; see PictureRange.h.
#include "player/decode/PictureRange.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>

#include "ffruntime/AVUtilBinding.h"

namespace {

constexpr int kLimitedBlack = 16;
constexpr int kLimitedWhite = 235;
constexpr int kLimitedChromaMax = 240;

// std::round takes halves away from zero, which keeps neutral chroma in place: 128 between 16 and
// 240 gives 112 * 255 / 224 = 127.5, stored as 128. The clamp has to precede the cast, as a luma
// of 10 gives about -7, which no byte holds.
uint8_t Stretch(int value, int low, int high) {
  const double full = std::round((value - low) * 255.0 / (high - low));
  return static_cast<uint8_t>(std::clamp(full, 0.0, 255.0));
}

TRangeTables MakeTables() {
  TRangeTables tables;
  for (int i = 0; i < 256; i++) {
    tables.Luma[i] = Stretch(i, kLimitedBlack, kLimitedWhite);
    tables.Chroma[i] = Stretch(i, kLimitedBlack, kLimitedChromaMax);
  }
  return tables;
}

bool IsJpegFormat(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ411P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ444P:
      return true;
    default:
      return false;
  }
}

// Works in place; stepping by linesize leaves any padding beyond width untouched.
void MapPlane(uint8_t* plane, int linesize, int width, int height, const uint8_t* table) {
  for (int y = 0; y < height; y++, plane += linesize)
    for (int x = 0; x < width; x++) plane[x] = table[plane[x]];
}

}  // namespace

// Built on the first call; a function-local static is initialised once even when threads race for
// it.
const TRangeTables& LimitedToFullRange() {
  static const TRangeTables kTables = MakeTables();
  return kTables;
}

bool KeepsFullRange(const AVFrame* frame) {
  // A frame with an unspecified range counts as limited.
  if (frame->color_range != AVCOL_RANGE_JPEG) return false;
  const auto format = static_cast<AVPixelFormat>(frame->format);
  const AVPixFmtDescriptor* descriptor = ff::av_pix_fmt_desc_get(format);
  // Fewer than three components means grey; an unknown format has no descriptor and also gives
  // false.
  return descriptor && descriptor->nb_components >= 3 &&
         !(descriptor->flags & AV_PIX_FMT_FLAG_RGB) && !IsJpegFormat(format);
}

// Must run once per picture, because a second pass stretches again: luma 50 becomes 40, then 28.
void ExpandToFullRange(const TAVPicture& picture, int width, int height) {
  const TRangeTables& tables = LimitedToFullRange();
  MapPlane(picture.data[0], picture.linesize[0], width, height, tables.Luma);
  for (int plane = 1; plane < 3; plane++)
    MapPlane(picture.data[plane], picture.linesize[plane], width / 2, height / 2, tables.Chroma);
}
