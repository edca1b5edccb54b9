// Binding of SwResample's entry points: the variables and procedures generated from its list.
// Called by the loader on the loading thread.
#include "ffruntime/SwResampleBinding.h"

KVX_DEFINE_BINDING(swresample, KVX_SWRESAMPLE_ENTRIES)

namespace ff::swresample {

void BindLibrary(const std::string& libFileName, rtl::HMODULE handle) {
  BindEntryPoints(libFileName, handle);
}

void UnbindLibrary() { UnbindEntryPoints(); }

}  // namespace ff::swresample
