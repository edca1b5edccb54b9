// Binding of SoundTouch's entry points: the variables and procedures generated from its list.
// Called by the loader on the loading thread.
#include "ffruntime/SoundTouchBinding.h"

KVX_DEFINE_BINDING(soundtouch, KVX_SOUNDTOUCH_ENTRIES)

namespace ff::soundtouch {

void BindLibrary(const std::string& libFileName, rtl::HMODULE handle) {
  BindEntryPoints(libFileName, handle);
}

void UnbindLibrary() { UnbindEntryPoints(); }

}  // namespace ff::soundtouch
