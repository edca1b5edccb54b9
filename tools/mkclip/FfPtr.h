// The owning pointers for the FFmpeg objects that kvx-mkclip creates (the directly linked set of
// ffruntime/FFDeleters.h) and the check of FFmpeg results.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "ffruntime/FFDeleters.h"

namespace mkclip {

// Throws std::runtime_error with what and FFmpeg's text for a negative result; returns it
// otherwise.
int Check(int result, const char* what);

}  // namespace mkclip
