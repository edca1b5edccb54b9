// Binding of libX11's entry points, loaded once on first use; see X11Binding.h.
#include "ffruntime/X11Binding.h"

#include "rtl/Exception.h"
#include "rtl/SyncObjs.h"

// Binds libX11 at most once per process: LoadX11 makes the attempt under gX11Lock, keeps its
// outcome and error text, and answers later callers from them.
KVX_DEFINE_PLAIN_BINDING(x11, KVX_X11_ENTRIES)

namespace {

rtl::TLock gX11Lock;
bool gX11Tried KVX_GUARDED_BY(gX11Lock) = false;
bool gX11Loaded KVX_GUARDED_BY(gX11Lock) = false;
std::string gX11Error KVX_GUARDED_BY(gX11Lock);

}  // namespace

bool LoadX11(std::string* error) {
  rtl::TLockGuard guard(gX11Lock);
  if (!gX11Tried) {
    // Set before the attempt, so that a failure counts as tried too: later calls repeat its text
    // without retrying.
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
        rtl::FreeLibrary(handle);
      }
    }
  }
  if (!gX11Loaded && error) *error = gX11Error;
  return gX11Loaded;
}
