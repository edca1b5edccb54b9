// The video streams of a clip: the coded test pictures, and the cover picture attached to an
// audio-only file. Both paint with PicturePainter and convert to the encoder's pixel format.
#pragma once

#include <memory>

#include "tools/mkclip/Encoder.h"
#include "tools/mkclip/Options.h"

namespace mkclip {

// The encoder's pixel format for a clip: the --pix-fmt option or the encoder's usual one.
AVPixelFormat VideoPixelFormat(const TClipOptions& clip, const AVCodec* codec);

std::unique_ptr<TStreamWriter> MakeVideoWriter(const TClipOptions& clip, AVFormatContext* output);
std::unique_ptr<TStreamWriter> MakeCoverWriter(const TClipOptions& clip, AVFormatContext* output);

}  // namespace mkclip
