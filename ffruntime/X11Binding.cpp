// Binding of libX11's entry points, loaded once on first use; see X11Binding.h.
#include "ffruntime/X11Binding.h"

#include <mutex>

#include "rtl/Exception.h"

// Loads the library and binds its entries in a single attempt per process, keeping the outcome and
// error text under one lock.
KVX_DEFINE_PLAIN_BINDING(x11, KVX_X11_ENTRIES)

namespace {

std::mutex gX11Lock;
// Guarded by gX11Lock.
bool gX11Tried = false;
bool gX11Loaded = false;
std::string gX11Error;

}  // namespace

bool LoadX11(std::string* error) {
  std::lock_guard<std::mutex> guard(gX11Lock);
  // A failed attempt also counts as tried, so later calls report the stored error without loading
  // again.
  if (!gX11Tried) {
    gX11Tried = true;
    std::string errorText;
    rtl::HMODULE handle = LoadLibraryFrom("", kX11LibraryName, errorText);
    if (!handle) {
      gX11Error = errorText;
    } else {
      try {
        ff::x11::BindLibrary(kX11LibraryName, handle);
        gX11Loaded = true;
      } catch (const rtl::Exception& e) {
        gX11Error = e.Message();
        // Binding threw before gX11Loaded was set, so the handle is released.
        rtl::FreeLibrary(handle);
      }
    }
  }
  if (!gX11Loaded && error) *error = gX11Error;
  return gX11Loaded;
}
