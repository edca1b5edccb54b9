// Binding of AVUtil's entry points: the variables and procedures generated from its list.
// Called by the loader on the loading thread.
#include "ffruntime/AVUtilBinding.h"

KVX_DEFINE_PLAIN_BINDING(avutil, KVX_AVUTIL_ENTRIES)
