// Entry points of libswscale: picture scaling and pixel-format conversion.
//
// The variables live in namespace ff under the library function's own name (call
// ff::sws_freeContext(...)); they are empty until the loader binds the library and are
// emptied again when it unbinds it. The list below is the one source of the declarations, the
// definitions, the binding and the unbinding (see ffruntime/EntryPoints.h).
#pragma once

extern "C" {
#include <libswscale/swscale.h>
}

#include "ffruntime/EntryPoints.h"

#define KVX_SWSCALE_ENTRIES(X, O, T) \
  X(sws_freeContext)                 \
  X(sws_get_class)                   \
  X(sws_getCachedContext)            \
  X(sws_getContext)                  \
  X(sws_scale)                       \
  X(swscale_version)                 \
  X(sws_isSupportedInput)            \
  X(sws_isSupportedOutput)

KVX_DECLARE_BINDING(swscale, KVX_SWSCALE_ENTRIES)
