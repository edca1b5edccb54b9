// TSDLLoader: one loaded SDL 1.2 library and its entry points as fields.
//
// The player component owns one loader and copies the entry points it needs out of it after a
// successful Load. One SDL file may be held by only one loader at a time: LoadedSDLFiles lists
// the full paths that loaders hold, and SDLFilesLock guards it and serialises every Load and
// Unload of every loader. A loader itself is used from one thread at a time (its owner's,
// normally the host's main thread).
#pragma once

#include <SDL/SDL.h>

// SDL 1.2 built for this platform defines SDL_getenv and SDL_putenv as the C library's getenv
// and putenv and exports neither; the loader's fields keep the SDL names.
#undef SDL_getenv
#undef SDL_putenv

#include <cstdint>
#include <string>

#include "rtl/DynLib.h"
#include "rtl/StringList.h"
#include "rtl/SyncObjs.h"

// The 40 entry points, in their binding order. C(name, cName): an entry point that an SDL
// built for this platform leaves to the C library; bound from SDL when it exports it, otherwise
// the C library's cName.
#define KVX_SDL_ENTRIES(X, C) \
  X(SDL_Linked_Version)       \
  X(SDL_Init)                 \
  X(SDL_Quit)                 \
  X(SDL_QuitSubSystem)        \
  C(SDL_getenv, getenv)       \
  C(SDL_putenv, putenv)       \
  X(SDL_GetError)             \
  X(SDL_OpenAudio)            \
  X(SDL_PauseAudio)           \
  X(SDL_CloseAudio)           \
  X(SDL_GetAudioStatus)       \
  X(SDL_MixAudio)             \
  X(SDL_PumpEvents)           \
  X(SDL_PeepEvents)           \
  X(SDL_PushEvent)            \
  X(SDL_EventState)           \
  X(SDL_GetVideoInfo)         \
  X(SDL_SetVideoMode)         \
  X(SDL_UpdateRect)           \
  X(SDL_WM_SetCaption)        \
  X(SDL_MapRGB)               \
  X(SDL_FillRect)             \
  X(SDL_CreateYUVOverlay)     \
  X(SDL_LockYUVOverlay)       \
  X(SDL_UnlockYUVOverlay)     \
  X(SDL_DisplayYUVOverlay)    \
  X(SDL_FreeYUVOverlay)       \
  X(SDL_CreateMutex)          \
  X(SDL_mutexP)               \
  X(SDL_mutexV)               \
  X(SDL_DestroyMutex)         \
  X(SDL_CreateCond)           \
  X(SDL_DestroyCond)          \
  X(SDL_CondSignal)           \
  X(SDL_CondWaitTimeout)      \
  X(SDL_CondWait)             \
  X(SDL_CreateThread)         \
  X(SDL_WaitThread)           \
  X(SDL_AudioDriverName)      \
  X(SDL_VideoDriverName)

// This platform's file name of the library the system knows as "SDL.dll".
constexpr const char* kSDLLibraryName = "libSDL-1.2.so.0";
// The number of SDL entry points a loader binds.
constexpr int kSDLEntryPointCount = 40;

// The full paths held by some loader (case-insensitive) and the lock that guards them. Both
// live from the first use (or InitializeSDLLoader) to the end of the process.
rtl::TStringList& LoadedSDLFiles();
rtl::TCriticalSection& SDLFilesLock();
void InitializeSDLLoader();
// Releases nothing that a loader still holds; clears the list of held files.
void FinalizeSDLLoader();

class TSDLLoader {
 public:
  TSDLLoader() = default;
  ~TSDLLoader();  // Unload
  TSDLLoader(const TSDLLoader&) = delete;
  TSDLLoader& operator=(const TSDLLoader&) = delete;

  // Loads folder/fileName (see LoadLibraryFrom) and binds all 38 entry points. Answers false
  // with LastError set when the file is held by another loader ("%s alreay loaded in another
  // instance."), cannot be loaded ("Load library %s error: %s") or lacks an entry point
  // ("Load function %s@%s error: %s"). The same file again is a no-op answering true.
  bool Load(const std::string& folder, const std::string& fileName);
  void Unload();
  bool IsLoaded() const { return FHandle != nullptr && FLoaded; }

  const std::string& LibFile() const { return FLibFile; }
  rtl::HMODULE Handle() const { return FHandle; }
  bool Loaded() const { return FLoaded; }
  uint8_t Major() const { return FMajor; }
  uint8_t Minor() const { return FMinor; }
  uint8_t Patch() const { return FPatch; }
  const std::string& LastError() const { return FLastError; }

  // The entry points; empty unless IsLoaded().
#define KVX_SDL_FIELD(name) decltype(&::name) name = nullptr;
#define KVX_SDL_C_FIELD(name, cName) decltype(&::cName) name = nullptr;
  KVX_SDL_ENTRIES(KVX_SDL_FIELD, KVX_SDL_C_FIELD)
#undef KVX_SDL_FIELD
#undef KVX_SDL_C_FIELD

 private:
  void UnloadLocked() KVX_REQUIRES(SDLFilesLock());
  void BindEntryPoints(const std::string& fileName);
  void ClearEntryPoints();

  // Written by the owner's thread inside SDLFilesLock.
  std::string FLibFile;
  rtl::HMODULE FHandle = nullptr;
  bool FLoaded = false;
  uint8_t FMajor = 0;
  uint8_t FMinor = 0;
  uint8_t FPatch = 0;
  std::string FLastError;
};
