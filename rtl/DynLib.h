// Dynamic-library primitives of the run-time layer (the platform's LoadLibrary family):
// dlopen/dlsym/dlclose with the failure text kept per thread, the file of a loaded module and
// the DT_NEEDED list of an ELF file. Callable from any thread.
#pragma once

#include <string>
#include <vector>

namespace rtl {

using HMODULE = void*;

// Loads a library by path or plain name (RTLD_NOW | RTLD_LOCAL); answers null on failure,
// with the reason in LastLibraryError().
HMODULE LoadLibrary(const std::string& pathOrName);
// A reference to a library the process has loaded already (a plain name such as
// "libasound.so.2", or a path), null when it is not loaded; nothing is loaded by it. The
// reference is given back with FreeLibrary.
HMODULE GetLoadedLibrary(const std::string& pathOrName);
// The address of a symbol, or null (reason in LastLibraryError()).
void* GetProcAddress(HMODULE module, const char* name);
// Unloads one reference; answers false on failure.
bool FreeLibrary(HMODULE module);
// The system's text for this thread's last failed call above ("" when none failed yet).
std::string LastLibraryError();

// The absolute path of a loaded library's file; a null module names the executable.
// The handle must be one that LoadLibrary answered and that is still loaded.
std::string ModuleFileName(HMODULE module);

// The DT_NEEDED names of an ELF file in their order; empty when the file is not ELF.
std::vector<std::string> ElfNeeded(const std::string& path);

}  // namespace rtl
