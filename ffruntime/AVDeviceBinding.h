// Entry points of libavdevice: its registration call.
//
// The variables live in namespace ff under the library function's own name (call
// ff::avdevice_register_all(...)); they are empty until the loader binds the library and are
// emptied again when it unbinds it. The list below is the one source of the declarations, the
// definitions, the binding and the unbinding (see ffruntime/EntryPoints.h).
#pragma once

extern "C" {
#include <libavdevice/avdevice.h>
}

#include "ffruntime/EntryPoints.h"

#define KVX_AVDEVICE_ENTRIES(X, O, T) X(avdevice_register_all)

KVX_DECLARE_BINDING(avdevice, KVX_AVDEVICE_ENTRIES)
