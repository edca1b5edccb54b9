// Binding of AVCodec's entry points: the variables and procedures generated from its list.
// Called by the loader on the loading thread.
#include "ffruntime/AVCodecBinding.h"

KVX_DEFINE_PLAIN_BINDING(avcodec, KVX_AVCODEC_ENTRIES)
