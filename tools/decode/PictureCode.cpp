// Frame numbers of decoded pictures; see PictureCode.h.
#include "tools/decode/PictureCode.h"

#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "ffruntime/AVUtilBinding.h"

namespace {

// Turns the luma plane of a planar YUV frame into gray BGRA pixels and passes them to
// framecode::ReadFrameCode; a frame in any other pixel format comes back with a reason instead.
constexpr int kBytesPerPixel = 4;  // BGRA
constexpr uint8_t kOpaque = 0xFF;

bool IsPlanarYuv(int format) {
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  return desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && (desc->flags & AV_PIX_FMT_FLAG_PLANAR);
}

}  // namespace

framecode::TReading ReadPictureCode(const AVFrame* frame) {
  if (!IsPlanarYuv(frame->format)) {
    framecode::TReading reading;
    reading.Reason = "not a planar YUV picture";
    return reading;
  }
  // The copy has no row padding: 320x240 takes 1280 bytes a row, 307200 in all.
  const int stride = frame->width * kBytesPerPixel;
  std::vector<uint8_t> gray(static_cast<size_t>(stride) * frame->height);
  for (int y = 0; y < frame->height; y++) {
    // Rows are linesize bytes apart, which can exceed the width or be negative, hence the signed
    // offset.
    const uint8_t* luma = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
    uint8_t* out = gray.data() + static_cast<size_t>(y) * stride;
    for (int x = 0; x < frame->width; x++, out += kBytesPerPixel) {
      out[0] = out[1] = out[2] = luma[x];
      out[3] = kOpaque;
    }
  }
  return framecode::ReadFrameCode(gray.data(), frame->width, frame->height, stride);
}
