// dlopen-based library loading; dlerror's text is copied into a thread-local slot right after
// the failing call so that later calls on the thread cannot overwrite it.
#include "rtl/DynLib.h"

#include <dlfcn.h>
#include <link.h>

#include "rtl/ElfFile.h"
#include "rtl/SysUtils.h"

namespace rtl {

namespace {

thread_local std::string gLastError;

void KeepError(const char* fallback) {
  const char* text = dlerror();
  gLastError = text ? text : fallback;
}

}  // namespace

HMODULE LoadLibrary(const std::string& pathOrName) {
  if (pathOrName.empty()) {
    gLastError = "Empty library name";
    return nullptr;
  }
  // The loader would block on a FIFO and faults on a truncated or damaged library: refuse them
  // up front.
  if (pathOrName.find('/') != std::string::npos) {
    const std::string kind = NotRegularFileReason(pathOrName);
    if (!kind.empty() && FileExists(pathOrName)) {
      gLastError = pathOrName + ": " + kind;
      return nullptr;
    }
    std::string problem = ElfLoadProblem(pathOrName);
    if (!problem.empty()) {
      gLastError = problem;
      return nullptr;
    }
  }
  dlerror();
  HMODULE module = dlopen(pathOrName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) KeepError("Cannot load library");
  return module;
}

HMODULE GetLoadedLibrary(const std::string& pathOrName) {
  dlerror();
  HMODULE module = pathOrName.empty()
                       ? nullptr
                       : dlopen(pathOrName.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!module) gLastError = "Library not loaded: " + pathOrName;
  return module;
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (!module || !name) {
    gLastError = "Invalid module handle or symbol name";
    return nullptr;
  }
  dlerror();
  void* address = dlsym(module, name);
  if (!address) KeepError("Symbol not found");
  return address;
}

bool FreeLibrary(HMODULE module) {
  if (!module) {
    gLastError = "Invalid module handle";
    return false;
  }
  dlerror();
  if (dlclose(module) == 0) return true;
  KeepError("Cannot unload library");
  return false;
}

std::string LastLibraryError() { return gLastError; }

std::string ModuleFileName(HMODULE module) {
  if (!module) return ExecutablePath();
  link_map* map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) return std::string();
  return ModulePathOf(map->l_ld);  // the module's dynamic section lies inside it
}

std::vector<std::string> ElfNeeded(const std::string& path) {
  auto file = TElfFile::Open(path);
  return file ? file->Needed() : std::vector<std::string>();
}

}  // namespace rtl
