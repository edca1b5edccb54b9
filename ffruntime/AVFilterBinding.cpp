// Binding of AVFilter's entry points: the variables and procedures generated from its list.
// Called by the loader on the loading thread.
#include "ffruntime/AVFilterBinding.h"

KVX_DEFINE_PLAIN_BINDING(avfilter, KVX_AVFILTER_ENTRIES)
