// Snapshot reshaping; see BitmapScaler.h.
#include "ffruntime/BitmapScaler.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libswscale/swscale.h>
}

#include "ffruntime/SwScaleBinding.h"
#include "rtl/Format.h"

// Stretches the width by the sample aspect ratio: 720 at 16:15 gives 768. An unset or square ratio
// returns the width as it came, without the clamp below.
int ShownWidth(int width, AVRational sar) {
  if (width <= 0 || sar.num <= 0 || sar.den <= 0 || sar.num == sar.den) return width;
  const double shown = std::round(static_cast<double>(width) * sar.num / sar.den);
  // Clamped while still a double, so an extreme ratio cannot overflow the cast to int.
  return static_cast<int>(std::clamp(shown, 1.0, static_cast<double>(kMaxDisplayWidth)));
}

bool TBitmapScaler::Scale(const rtl::TBitmap& source, int width) {
  // Emptied first, so a failed call leaves no earlier picture behind.
  FBitmap.SetSize(0, 0);
  const int height = source.Height();
  if (source.Width() <= 0 || height <= 0 || width <= 0) {
    FErrorText = "The snapshot holds no picture to scale.";
    return false;
  }
  // Both bitmaps store their rows in the same order, so the scaler need not know which it is.
  FContext.reset(ff::sws_getCachedContext(FContext.release(), source.Width(), height,
                                          AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_BGRA,
                                          SWS_BICUBIC, nullptr, nullptr, nullptr));
  // The old context was released into the call above, which reuses it when the sizes match and
  // otherwise frees it, so nothing is left to free here.
  if (!FContext) {
    FErrorText = rtl::Format("Cannot scale the snapshot from %dx%d to %dx%d.", source.Width(),
                             height, width, height);
    return false;
  }
  FBitmap.SetSize(width, height);
  // BGRA is packed: only the first plane is used.
  const uint8_t* sourcePlanes[4] = {source.Bits(), nullptr, nullptr, nullptr};
  const int sourceStrides[4] = {source.BytesPerLine(), 0, 0, 0};
  uint8_t* planes[4] = {FBitmap.Bits(), nullptr, nullptr, nullptr};
  const int strides[4] = {FBitmap.BytesPerLine(), 0, 0, 0};
  ff::sws_scale(FContext.get(), sourcePlanes, sourceStrides, 0, height, planes, strides);
  return true;
}
