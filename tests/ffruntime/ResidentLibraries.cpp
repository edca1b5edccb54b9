// Keeps the system libraries whose load-time constructors allocate memory they never free
// mapped for the whole test process (RTLD_NODELETE). The tests load and unload FFmpeg, and with
// it these libraries, many times; kept resident, they stay known to the leak checker of
// sanitizer builds, which can then name them and apply the suppressions of tests/lsan.supp.
#include <dlfcn.h>

#include <initializer_list>

namespace {

const bool kResidentLibrariesLoaded = [] {
  for (const char* name : {"libgcrypt.so.20", "libgomp.so.1", "libpixman-1.so.0"})
    dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);  // kept for the process's life
  return true;
}();

}  // namespace
