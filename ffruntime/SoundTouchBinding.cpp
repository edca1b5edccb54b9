// Binding of SoundTouch's entry points: the variables and procedures generated from its list.
// Called by the loader on the loading thread.
#include "ffruntime/SoundTouchBinding.h"

KVX_DEFINE_PLAIN_BINDING(soundtouch, KVX_SOUNDTOUCH_ENTRIES)
