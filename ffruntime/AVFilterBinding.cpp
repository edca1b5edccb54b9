// Binding of AVFilter's entry points: the variables and procedures generated from its list.
// Called by the loader on the loading thread.
#include "ffruntime/AVFilterBinding.h"

KVX_DEFINE_BINDING(avfilter, KVX_AVFILTER_ENTRIES)

namespace ff::avfilter {

void BindLibrary(const std::string& libFileName, rtl::HMODULE handle) {
  BindEntryPoints(libFileName, handle);
}

void UnbindLibrary() { UnbindEntryPoints(); }

}  // namespace ff::avfilter
