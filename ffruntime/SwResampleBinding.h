// Entry points of libswresample: audio resampling and sample-format conversion.
//
// The variables live in namespace ff under the library function's own name (call
// ff::swr_alloc(...)); they are empty until the loader binds the library and are
// emptied again when it unbinds it. The list below is the one source of the declarations, the
// definitions, the binding and the unbinding (see ffruntime/EntryPoints.h).
#pragma once

extern "C" {
#include <libswresample/swresample.h>
}

#include "ffruntime/EntryPoints.h"

#define KVX_SWRESAMPLE_ENTRIES(X, O, T) \
  X(swr_alloc)                          \
  X(swr_alloc_set_opts)                 \
  X(swr_convert)                        \
  X(swr_free)                           \
  X(swr_get_class)                      \
  X(swr_init)                           \
  X(swr_set_compensation)               \
  X(swr_alloc_set_opts2)                \
  X(swr_get_delay)                      \
  X(swr_close)                          \
  X(swr_is_initialized)                 \
  X(swr_convert_frame)                  \
  X(swresample_version)

KVX_DECLARE_BINDING(swresample, KVX_SWRESAMPLE_ENTRIES)
