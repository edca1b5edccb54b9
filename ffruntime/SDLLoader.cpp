// TSDLLoader and the process-wide list of held SDL files. See SDLLoader.h for threads.
#include "ffruntime/SDLLoader.h"

#include <cstdlib>

#include "ffruntime/AlsaMessages.h"
#include "ffruntime/LibraryLoad.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

// Loads one SDL library, binds its entry points into the loader's fields and undoes both on
// unload. The process-wide list of full paths lets Load refuse a file that is already listed. Load
// and Unload take the lock and then share UnloadLocked, which expects its caller to hold it.
rtl::TStringList& LoadedSDLFiles() {
  static rtl::TStringList files;  // case-insensitive by default
  return files;
}

rtl::TCriticalSection& SDLFilesLock() {
  static rtl::TCriticalSection lock;
  return lock;
}

void InitializeSDLLoader() {
  rtl::TCriticalSectionLock guard(SDLFilesLock());
  LoadedSDLFiles().SetCaseSensitive(false);
}

void FinalizeSDLLoader() {
  rtl::TCriticalSectionLock guard(SDLFilesLock());
  LoadedSDLFiles().Clear();
}

TSDLLoader::~TSDLLoader() { Unload(); }

bool TSDLLoader::Load(const std::string& folder, const std::string& fileName) {
  // The list key is this text: folder "/opt/sdl" and file "a.so" give "/opt/sdl/a.so", an empty
  // folder just "a.so".
  const std::string full =
      (folder.empty() ? std::string() : rtl::IncludeTrailingPathDelimiter(folder)) + fileName;
  if (IsLoaded() && FLibFile == full) return true;
  rtl::TCriticalSectionLock guard(SDLFilesLock());
  if (LoadedSDLFiles().IndexOf(full) >= 0) {
    FLastError = rtl::Format("%s alreay loaded in another instance.", full.c_str());
    return false;
  }
  // Comes after the duplicate check, so a refused file leaves the present library loaded; a later
  // failure leaves none.
  UnloadLocked();
  std::string errorText;
  FHandle = LoadLibraryFrom(folder, fileName, errorText);
  if (!FHandle) {
    FLastError = rtl::Format("Load library %s error: %s", full.c_str(), errorText.c_str());
    return false;
  }
  try {
    BindEntryPoints(fileName);
    const SDL_version* version = SDL_Linked_Version();
    FMajor = version->major;
    FMinor = version->minor;
    FPatch = version->patch;
    // Set last: a missing entry point raises before this, so UnloadLocked will not call SDL_Quit.
    FLoaded = true;
  } catch (const rtl::Exception& e) {
    FLastError = e.Message();
    FLoaded = false;
  }
  if (FLoaded) {
    FLibFile = full;
    LoadedSDLFiles().Add(full);
    RouteAlsaMessagesToLog();
  } else {
    // With FLoaded false, UnloadLocked skips its own clearing, so pointers bound before the
    // failure are emptied here.
    ClearEntryPoints();
    UnloadLocked();
  }
  return FLoaded;
}

void TSDLLoader::Unload() {
  rtl::TCriticalSectionLock guard(SDLFilesLock());
  UnloadLocked();
}

void TSDLLoader::UnloadLocked() {
  FMajor = FMinor = FPatch = 0;
  if (FLoaded) {
    // Copied first because ClearEntryPoints nulls the field.
    auto quit = SDL_Quit;
    ClearEntryPoints();
    if (quit) {
      try {
        quit();
      } catch (...) {
        // A failing shut-down must not keep the library loaded.
      }
    }
    RestoreAlsaMessages();  // before SDL, and with it libasound, may go
    FLoaded = false;
  }
  if (FHandle) {
    rtl::FreeLibrary(FHandle);
    FHandle = nullptr;
  }
  if (!FLibFile.empty()) {
    // FinalizeSDLLoader may already have emptied the list, so the path can be absent.
    const int index = LoadedSDLFiles().IndexOf(FLibFile);
    if (index >= 0) LoadedSDLFiles().Delete(index);
    FLibFile.clear();
  }
}

void TSDLLoader::BindEntryPoints(const std::string& fileName) {
#define KVX_SDL_BIND(name) BindProc(fileName, FHandle, #name, false, name);
// Bound as optional, so a missing export gives null instead of raising, and the C function fills
// in.
#define KVX_SDL_BIND_C(name, cName)               \
  BindProc(fileName, FHandle, #name, true, name); \
  if (!name) name = &::cName;
  KVX_SDL_ENTRIES(KVX_SDL_BIND, KVX_SDL_BIND_C)
#undef KVX_SDL_BIND
#undef KVX_SDL_BIND_C
}

void TSDLLoader::ClearEntryPoints() {
#define KVX_SDL_CLEAR(name) name = nullptr;
#define KVX_SDL_CLEAR_C(name, cName) name = nullptr;
  KVX_SDL_ENTRIES(KVX_SDL_CLEAR, KVX_SDL_CLEAR_C)
#undef KVX_SDL_CLEAR
#undef KVX_SDL_CLEAR_C
}
