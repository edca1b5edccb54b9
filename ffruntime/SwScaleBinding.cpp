// Binding of SwScale's entry points: the variables and procedures generated from its list.
// Called by the loader on the loading thread.
#include "ffruntime/SwScaleBinding.h"

KVX_DEFINE_BINDING(swscale, KVX_SWSCALE_ENTRIES)

namespace ff::swscale {

void BindLibrary(const std::string& libFileName, rtl::HMODULE handle) {
  BindEntryPoints(libFileName, handle);
}

void UnbindLibrary() { UnbindEntryPoints(); }

}  // namespace ff::swscale
