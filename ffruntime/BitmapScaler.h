// Reshaping of a snapshot to the shape the picture is shown in: a picture stored with
// non-square samples (an anamorphic 720x576 for 16:9, 720x480 for 4:3) is shown with its width
// scaled by its sample aspect ratio, and a saved snapshot must look like it. TBitmapScaler
// scales a 32-bit rtl::TBitmap to a new width at the same height with the scaler (bicubic). Its
// owner uses it on one thread at a time; the libraries must be loaded.
#pragma once

#include <string>

extern "C" {
#include <libavutil/rational.h>
}

#include "ffruntime/FFDeleters.h"
#include "rtl/Bitmap.h"

inline constexpr int kMaxDisplayWidth = 16384;

// The width a picture of width samples is shown at: width x sar, rounded, between 1 and
// kMaxDisplayWidth; width itself for square samples or an unknown or invalid ratio.
int ShownWidth(int width, AVRational sar);

class TBitmapScaler {
 public:
  TBitmapScaler() = default;
  TBitmapScaler(const TBitmapScaler&) = delete;
  TBitmapScaler& operator=(const TBitmapScaler&) = delete;

  // Scales source to width x source's height into Bitmap() (valid until the next call). False,
  // with ErrorText set and Bitmap() left 0 x 0, when source is empty or no scaler can be made.
  bool Scale(const rtl::TBitmap& source, int width);

  rtl::TBitmap& Bitmap() { return FBitmap; }
  const std::string& ErrorText() const { return FErrorText; }

 private:
  rtl::TBitmap FBitmap;
  TSwsContextPtr FContext;
  std::string FErrorText;
};
