// Binding of libavformat's entry points, with the network start-up after binding and its
// shut-down before unbinding (the library's registration call is gone in this generation).
// Called by the loader on the loading thread.
#include "ffruntime/AVFormatBinding.h"

KVX_DEFINE_BINDING(avformat, KVX_AVFORMAT_ENTRIES)

namespace ff::avformat {

void BindLibrary(const std::string& libFileName, rtl::HMODULE handle) {
  BindEntryPoints(libFileName, handle);
  ff::avformat_network_init();
}

void UnbindLibrary() {
  if (ff::avformat_network_deinit) ff::avformat_network_deinit();
  UnbindEntryPoints();
}

}  // namespace ff::avformat
