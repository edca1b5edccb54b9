// Binding of MSVCRT's entry points: the variables and procedures generated from its list.
// Called by the loader on the loading thread.
#include "ffruntime/MSVCRTBinding.h"

KVX_DEFINE_PLAIN_BINDING(msvcrt, KVX_MSVCRT_ENTRIES)
