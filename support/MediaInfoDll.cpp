// MediaInfo binding: see MediaInfoDll.h.
#include "support/MediaInfoDll.h"

#include "ffruntime/LibraryLoad.h"
#include "rtl/DynLib.h"

namespace MediaInfoDll {

#define KVX_MEDIAINFO_DEFINE(call)           \
  TWide::call MediaInfo_##call = nullptr; \
  TAnsi::call MediaInfoA_##call = nullptr;
KVX_MEDIAINFO_CALLS(KVX_MEDIAINFO_DEFINE)
#undef KVX_MEDIAINFO_DEFINE

namespace {

// Shared by every provider: the loaded library and how many binds are outstanding on it.
rtl::HMODULE Module = nullptr;
int BindCount = 0;

// Calls visit(slot, name) for each of the twenty entry points.
template <class Visit>
void ForEachEntryPoint(Visit visit) {
#define KVX_MEDIAINFO_WIDE(call) visit(MediaInfo_##call, "MediaInfo_" #call);
#define KVX_MEDIAINFO_ANSI(call) visit(MediaInfoA_##call, "MediaInfoA_" #call);
  KVX_MEDIAINFO_CALLS(KVX_MEDIAINFO_WIDE)
  KVX_MEDIAINFO_CALLS(KVX_MEDIAINFO_ANSI)
#undef KVX_MEDIAINFO_WIDE
#undef KVX_MEDIAINFO_ANSI
}

// Every entry point is optional: one the library lacks stays nil.
void LookUpEntryPoints(const std::string& fileName) {
  ForEachEntryPoint([&](auto& slot, const char* name) {
    BindProc(fileName, Module, name, /*optional=*/true, slot);
  });
}

void ClearEntryPoints() {
  ForEachEntryPoint([](auto& slot, const char*) { slot = nullptr; });
}

}  // namespace

bool BindLibrary(const std::string& fileName) {
  if (!Module) Module = rtl::LoadLibrary(fileName);
  if (!Module) return false;
  if (BindCount++ == 0) LookUpEntryPoints(fileName);
  return true;
}

void UnbindLibrary() {
  if (BindCount == 0 || --BindCount > 0) return;
  ClearEntryPoints();
  rtl::FreeLibrary(Module);
  Module = nullptr;
}

void* LibraryHandle() { return Module; }

int BoundEntryPointCount() {
  int bound = 0;
  ForEachEntryPoint([&](auto& slot, const char*) { bound += slot != nullptr; });
  return bound;
}

}  // namespace MediaInfoDll
