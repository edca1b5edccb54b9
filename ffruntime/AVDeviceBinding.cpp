// Binding of libavdevice: its one entry point, then its registration call.
// Called by the loader on the loading thread.
#include "ffruntime/AVDeviceBinding.h"

KVX_DEFINE_BINDING(avdevice, KVX_AVDEVICE_ENTRIES)

namespace ff::avdevice {

void BindLibrary(const std::string& libFileName, rtl::HMODULE handle) {
  BindEntryPoints(libFileName, handle);
  ff::avdevice_register_all();
}

void UnbindLibrary() { UnbindEntryPoints(); }

}  // namespace ff::avdevice
