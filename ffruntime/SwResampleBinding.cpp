// Binding of SwResample's entry points: the variables and procedures generated from its list.
// Called by the loader on the loading thread.
#include "ffruntime/SwResampleBinding.h"

KVX_DEFINE_PLAIN_BINDING(swresample, KVX_SWRESAMPLE_ENTRIES)
