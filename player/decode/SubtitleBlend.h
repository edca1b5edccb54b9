// Bitmap subtitles on the picture: the subtitle decoder thread turns each rectangle's palette
// from RGBA into YUVA before it queues the subtitle, and the play thread blends the rectangles
// into the (locked) overlay of the picture it is about to show. Plain integer arithmetic on the
// buffers passed in; any thread.
#pragma once

#include <cstdint>

#include "ffruntime/FFUtils.h"
#include "player/decode/PictureRange.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

// A palette entry is A in bits 24-31 and R, G, B (or Y, U, V) in bits 16-23, 8-15 and 0-7.
uint32_t PaletteEntryToYuva(uint32_t rgba);
// Converts the nb_colors entries of the rectangle's palette in place.
void ConvertPaletteToYuva(AVSubtitleRect* rect);

// Blends one palette rectangle (palette already YUVA, limited range) into a YUV 4:2:0 picture
// of the given size; the rectangle is clipped to the picture. With range, the palette's values
// go through it first (a picture that holds full-range values).
void BlendSubtitleRect(const TAVPicture& picture, int pictureWidth, int pictureHeight,
                       const AVSubtitleRect& rect, const TRangeTables* range = nullptr);
