// Binding of SwScale's entry points: the variables and procedures generated from its list.
// Called by the loader on the loading thread.
#include "ffruntime/SwScaleBinding.h"

KVX_DEFINE_PLAIN_BINDING(swscale, KVX_SWSCALE_ENTRIES)
