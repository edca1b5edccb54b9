// Reading the frame number that kvx-mkclip painted into a decoded picture: the picture's luma is
// handed to the frame-code reader as a gray picture (the code is black and white cells). Used by
// kvx-decode --frames and by the player tests; any thread.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

#include "tools/framecode/FrameCode.h"

// The reading of a planar YUV picture; unreadable for other formats.
framecode::TReading ReadPictureCode(const AVFrame* frame);
