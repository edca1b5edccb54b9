// Binding of MSVCRT's entry points: the variables and procedures generated from its list.
// Called by the loader on the loading thread.
#include "ffruntime/MSVCRTBinding.h"

KVX_DEFINE_BINDING(msvcrt, KVX_MSVCRT_ENTRIES)

namespace ff::msvcrt {

void BindLibrary(const std::string& libFileName, rtl::HMODULE handle) {
  BindEntryPoints(libFileName, handle);
}

void UnbindLibrary() { UnbindEntryPoints(); }

}  // namespace ff::msvcrt
