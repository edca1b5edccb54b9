// The deinterlacer; see Deinterlace.h.
#include "player/decode/Deinterlace.h"

#include <algorithm>
#include <cstring>

#include "ffruntime/AVUtilBinding.h"
#include "player/base/PlaybackContext.h"
#include "player/base/PlaybackData.h"

namespace {

// How many bits the luma width (X) and height (Y) are shifted right to get a chroma plane's size:
// {1, 0} makes the chroma planes of a 720x576 picture 360x576.
struct TChromaShift {
  int X, Y;
};

// The supported formats and the subsampling of their chroma planes; false for any other.
bool PlaneLayout(AVPixelFormat format, TChromaShift* shift, int* planes) {
  *planes = 3;
  switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      *shift = {1, 1};
      return true;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
      *shift = {1, 0};
      return true;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
      *shift = {0, 0};
      return true;
    case AV_PIX_FMT_YUV411P:
      *shift = {2, 0};
      return true;
    case AV_PIX_FMT_GRAY8:
      *shift = {0, 0};
      *planes = 1;
      return true;
    default:
      return false;
  }
}

// (above + 2 x line + below + 2) / 4 down every column, edges repeated: the two fields of a
// combed picture are blended into one.
void FilterPlane(uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch, int width,
                 int height) {
  auto line = [&](int y) {
    return src + static_cast<ptrdiff_t>(std::clamp(y, 0, height - 1)) * srcPitch;
  };
  for (int y = 0; y < height; y++) {
    const uint8_t* above = line(y - 1);
    const uint8_t* centre = line(y);
    const uint8_t* below = line(y + 1);
    uint8_t* out = dst + static_cast<ptrdiff_t>(y) * dstPitch;
    // Samples 10, 200, 10 give (10 + 400 + 10 + 2) >> 2 = 105. dst must not be src: the next line
    // still needs this one unfiltered.
    for (int x = 0; x < width; x++)
      out[x] = static_cast<uint8_t>((above[x] + 2 * centre[x] + below[x] + 2) >> 2);
  }
}

}  // namespace

int DeinterlacePicture(uint8_t* const dstData[4], const int dstLinesize[4],
                       const uint8_t* const srcData[4], const int srcLinesize[4],
                       AVPixelFormat format, int width, int height) {
  TChromaShift shift;
  int planes;
  // Checked before anything is written, so dst is untouched on failure. Multiples of 4 divide
  // evenly by every chroma shift above, which go up to 2 bits.
  if (!PlaneLayout(format, &shift, &planes) || width % 4 || height % 4 || width <= 0 || height <= 0)
    return -1;
  for (int i = 0; i < planes; i++) {
    const int w = i == 0 ? width : width >> shift.X;
    const int h = i == 0 ? height : height >> shift.Y;
    FilterPlane(dstData[i], dstLinesize[i], srcData[i], srcLinesize[i], w, h);
  }
  return 0;
}

TDeinterlacer::~TDeinterlacer() { ff::av_free(FBuffer); }

// The result may be FCopy, which borrows frame's references without counting them and has its
// pixels in FBuffer: use it before the next call and while frame keeps its references, and do not
// unreference it.
AVFrame* TDeinterlacer::Apply(TPlaybackState* is, AVFrame* frame, AVPixelFormat format, int width,
                              int height) {
  const TPlaybackContext& context = *is->Context;
  if (!context.Settings.Deinterlace || is->DeinterlaceFailed) return frame;
  const int size = ff::av_image_get_buffer_size(format, width, height, 1);
  if (size > 0 && FBufferSize < static_cast<size_t>(size)) {
    // The old pixels are not needed, so the buffer is freed first rather than resized with its
    // contents.
    ff::av_free(FBuffer);
    FBuffer = static_cast<uint8_t*>(ff::av_malloc(static_cast<size_t>(size)));
    FBufferSize = FBuffer ? static_cast<size_t>(size) : 0;
  }
  if (!FBuffer || size <= 0) {
    context.Log(llError, "deinterlace buffer malloc error.");
    is->DeinterlaceFailed = 1;
    return frame;
  }
  FCopy = *frame;
  FCopy.width = width;  // the copy holds the picture geometry, whatever the frame's size
  FCopy.height = height;
  // Alignment 1 must match the size computed above: 720x576 YUV420P takes 622080 bytes, with line
  // sizes 720, 360 and 360.
  ff::av_image_fill_arrays(FCopy.data, FCopy.linesize, FBuffer, format, width, height, 1);
  if (DeinterlacePicture(FCopy.data, FCopy.linesize, frame->data, frame->linesize, format, width,
                         height) < 0) {
    context.Log(llError, "deinterlacing failed.");
    is->DeinterlaceFailed = 1;
    return frame;
  }
  return &FCopy;
}
