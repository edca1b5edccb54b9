// The value range of the pictures in the overlays. Video is mostly limited ("TV") range: Y from
// 16 (black) to 235 (white), U and V from 16 to 240 around 128. A hardware (XVideo) overlay
// expects that; SDL 1.2's software overlay, the one used without an XVideo adaptor (Xvfb, virtual
// machines, remote desktops), converts to RGB as if the values were full range, which would show
// black as 16 and white as 235. So the picture path expands limited-range pictures to full range
// when it fills a software overlay, once per picture, and records the range the overlay holds for
// the snapshot's conversion. Pure functions on the buffers passed in; any thread.
#pragma once

#include <cstdint>

#include "ffruntime/FFUtils.h"

struct AVFrame;

// Limited to full range: Y 16..235 and U, V 16..240 become 0..255 (128 stays 128); values
// outside the limited range are clamped.
struct TRangeTables {
  uint8_t Luma[256];
  uint8_t Chroma[256];
};
const TRangeTables& LimitedToFullRange();

// Whether copying frame into a YUV 4:2:0 overlay, as the filter graph's output or through the
// scaler, leaves full-range values there: a full-range picture in a plain YUV format. The
// scaler itself turns YUVJ, grey and RGB pictures into limited range.
bool KeepsFullRange(const AVFrame* frame);

// Expands a YUV 4:2:0 picture of width x height from limited to full range in place.
void ExpandToFullRange(const TAVPicture& picture, int width, int height);
