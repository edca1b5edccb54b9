// MediaInfo binding: see MediaInfoDll.h.
#include "support/MediaInfoDll.h"

#include <type_traits>

#include "rtl/DynLib.h"

namespace MediaInfoDll {

TWide::New MediaInfo_New = nullptr;
TWide::Delete MediaInfo_Delete = nullptr;
TWide::Open MediaInfo_Open = nullptr;
TWide::Close MediaInfo_Close = nullptr;
TWide::Inform MediaInfo_Inform = nullptr;
TWide::GetI MediaInfo_GetI = nullptr;
TWide::Get MediaInfo_Get = nullptr;
TWide::Option MediaInfo_Option = nullptr;
TWide::State_Get MediaInfo_State_Get = nullptr;
TWide::Count_Get MediaInfo_Count_Get = nullptr;
TAnsi::New MediaInfoA_New = nullptr;
TAnsi::Delete MediaInfoA_Delete = nullptr;
TAnsi::Open MediaInfoA_Open = nullptr;
TAnsi::Close MediaInfoA_Close = nullptr;
TAnsi::Inform MediaInfoA_Inform = nullptr;
TAnsi::GetI MediaInfoA_GetI = nullptr;
TAnsi::Get MediaInfoA_Get = nullptr;
TAnsi::Option MediaInfoA_Option = nullptr;
TAnsi::State_Get MediaInfoA_State_Get = nullptr;
TAnsi::Count_Get MediaInfoA_Count_Get = nullptr;

namespace {

// Shared by every provider: the loaded library and how many binds are outstanding on it.
rtl::HMODULE Module = nullptr;
int BindCount = 0;

// Calls visit(slot, name) for each of the twenty entry points.
template <class Visit>
void ForEachEntryPoint(Visit visit) {
#define KVX_MEDIAINFO_ENTRY(name) visit(name, #name)
  KVX_MEDIAINFO_ENTRY(MediaInfo_New);
  KVX_MEDIAINFO_ENTRY(MediaInfo_Delete);
  KVX_MEDIAINFO_ENTRY(MediaInfo_Open);
  KVX_MEDIAINFO_ENTRY(MediaInfo_Close);
  KVX_MEDIAINFO_ENTRY(MediaInfo_Inform);
  KVX_MEDIAINFO_ENTRY(MediaInfo_GetI);
  KVX_MEDIAINFO_ENTRY(MediaInfo_Get);
  KVX_MEDIAINFO_ENTRY(MediaInfo_Option);
  KVX_MEDIAINFO_ENTRY(MediaInfo_State_Get);
  KVX_MEDIAINFO_ENTRY(MediaInfo_Count_Get);
  KVX_MEDIAINFO_ENTRY(MediaInfoA_New);
  KVX_MEDIAINFO_ENTRY(MediaInfoA_Delete);
  KVX_MEDIAINFO_ENTRY(MediaInfoA_Open);
  KVX_MEDIAINFO_ENTRY(MediaInfoA_Close);
  KVX_MEDIAINFO_ENTRY(MediaInfoA_Inform);
  KVX_MEDIAINFO_ENTRY(MediaInfoA_GetI);
  KVX_MEDIAINFO_ENTRY(MediaInfoA_Get);
  KVX_MEDIAINFO_ENTRY(MediaInfoA_Option);
  KVX_MEDIAINFO_ENTRY(MediaInfoA_State_Get);
  KVX_MEDIAINFO_ENTRY(MediaInfoA_Count_Get);
#undef KVX_MEDIAINFO_ENTRY
}

void LookUpEntryPoints() {
  ForEachEntryPoint([](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
        rtl::GetProcAddress(Module, name));
  });
}

void ClearEntryPoints() {
  ForEachEntryPoint([](auto& slot, const char*) { slot = nullptr; });
}

}  // namespace

bool BindLibrary(const std::string& fileName) {
  if (!Module) Module = rtl::LoadLibrary(fileName);
  if (!Module) return false;
  if (BindCount++ == 0) LookUpEntryPoints();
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
