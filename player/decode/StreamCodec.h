// Opening a decoder for one stream of an opened input: an own codec context filled from the
// stream's parameters, its packet time base set, the decoder opened with "threads" = "auto"
// unless the options say otherwise. Used by whoever opens a stream component (the read thread,
// tools and tests); the context belongs to the caller.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "ffruntime/FFDeleters.h"

// The opened decoder, or nil with *error set to the FFmpeg result.
TCodecContextPtr OpenStreamCodec(const AVStream* stream, AVDictionary* options, int* error);
