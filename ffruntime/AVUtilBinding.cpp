// Binding of AVUtil's entry points: the variables and procedures generated from its list.
// Called by the loader on the loading thread.
#include "ffruntime/AVUtilBinding.h"

KVX_DEFINE_BINDING(avutil, KVX_AVUTIL_ENTRIES)

namespace ff::avutil {

void BindLibrary(const std::string& libFileName, rtl::HMODULE handle) {
  BindEntryPoints(libFileName, handle);
}

void UnbindLibrary() { UnbindEntryPoints(); }

}  // namespace ff::avutil
