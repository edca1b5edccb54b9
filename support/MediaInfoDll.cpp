// MediaInfo binding: see MediaInfoDll.h.
#include "support/MediaInfoDll.h"

#include "ffruntime/LibraryLoad.h"
#include "rtl/DynLib.h"

namespace MediaInfoDll {

#define KVX_MEDIAINFO_DEFINE(call)        \
  TWide::call MediaInfo_##call = nullptr; \
  TAnsi::call MediaInfoA_##call = nullptr;
KVX_MEDIAINFO_CALLS(KVX_MEDIAINFO_DEFINE)
#undef KVX_MEDIAINFO_DEFINE

namespace {

// Shared by every provider: the loaded library and how many binds are outstanding on it.
rtl::HMODULE gModule = nullptr;
int gBindCount = 0;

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
    BindProc(fileName, gModule, name, /*optional=*/true, slot);
  });
}

void ClearEntryPoints() {
  ForEachEntryPoint([](auto& slot, const char*) { slot = nullptr; });
}

}  // namespace

bool BindLibrary(const std::string& fileName) {
  if (!gModule) gModule = rtl::LoadLibrary(fileName);
  if (!gModule) return false;
  if (gBindCount++ == 0) LookUpEntryPoints(fileName);
  return true;
}

void UnbindLibrary() {
  if (gBindCount == 0 || --gBindCount > 0) return;
  ClearEntryPoints();
  rtl::FreeLibrary(gModule);
  gModule = nullptr;
}

void* LibraryHandle() { return gModule; }

int BoundEntryPointCount() {
  int bound = 0;
  ForEachEntryPoint([&](auto& slot, const char*) { bound += slot != nullptr; });
  return bound;
}

}  // namespace MediaInfoDll
