// TFFLoader: the FFmpeg, C-library and SoundTouch libraries of the process.
//
// FFLoader() is the one loader; it forms each library's file name, loads it from LibraryPath
// (the LAV folder the engine chose) or by its plain name, binds its entry points and runs the
// work that follows a load (the log bridge's callback, the unicode protocol). A failed
// LoadSet leaves no library of its set loaded. InitializeFFLoad / FinalizeFFLoad are the
// unit's start and shutdown: they save and restore the floating-point environment (FFmpeg runs
// with every floating-point trap disabled) and shutdown unloads every library.
//
// Loading and unloading happen on one thread while no playback runs (the engine's start-up and
// shutdown); the library state is not locked. LockManager may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "rtl/DynLib.h"

enum TFFLibrary : uint8_t {
  libAVCodec,
  libAVDevice,
  libAVFilter,
  libAVFormat,
  libAVUtil,
  libSwResample,
  libSwScale,
  libMSVCRT,
  libSoundTouch
};
constexpr int kFFLibraryCount = 9;

// A set of libraries (16 bits; bits above the ninth member are ignored by every operation).
class TFFLibraries {
 public:
  constexpr TFFLibraries() = default;
  constexpr TFFLibraries(std::initializer_list<TFFLibrary> members) {
    for (TFFLibrary lib : members) FBits |= static_cast<uint16_t>(1u << lib);
  }
  static constexpr TFFLibraries FromBits(uint16_t bits) {
    TFFLibraries set;
    set.FBits = bits;
    return set;
  }
  constexpr bool Contains(TFFLibrary lib) const {
    return lib < kFFLibraryCount && (FBits & (1u << lib)) != 0;
  }
  constexpr bool Empty() const { return (FBits & kValidBits) == 0; }
  constexpr uint16_t Bits() const { return FBits; }

 private:
  static constexpr uint16_t kValidBits = (1u << kFFLibraryCount) - 1;
  uint16_t FBits = 0;
};

// libAVCodec to libMSVCRT.
constexpr TFFLibraries PlayerLibraries{libAVCodec, libAVDevice,   libAVFilter, libAVFormat,
                                       libAVUtil,  libSwResample, libSwScale,  libMSVCRT};
constexpr TFFLibraries DecoderLibraries{libAVCodec,    libAVFormat, libAVUtil,
                                        libSwResample, libSwScale,  libMSVCRT};
constexpr TFFLibraries AllLibraries = TFFLibraries::FromBits((1u << kFFLibraryCount) - 1);

// One row of the library table. The file is "lib" + Name + ".so." + Major; a system library
// always loads by its plain name.
struct TFFLibraryInfo {
  const char* Name;
  bool SystemLibrary;
  int Major;
  void (*BindLibrary)(const std::string& libFileName, rtl::HMODULE handle);
  void (*UnbindLibrary)();
};
const std::array<TFFLibraryInfo, kFFLibraryCount>& FFLibraryTable();

class TFFLoader {
 public:
  TFFLoader() = default;
  // Leaves the libraries loaded: FinalizeFFLoad unloads them. At the process's end other
  // threads may still be running FFmpeg code, so the end of the process does not unload them.
  ~TFFLoader() = default;
  TFFLoader(const TFFLoader&) = delete;
  TFFLoader& operator=(const TFFLoader&) = delete;

  // Install the log bridge's callback after libavutil is loaded (true at creation).
  bool InstallLogCallback() const { return FInstallLogCallback; }
  void SetInstallLogCallback(bool value) { FInstallLogCallback = value; }

  // The folder for later loads; empty: load by plain name.
  const std::string& LibraryPath() const;
  void SetLibraryPath(const std::string& value);
  // The text of the last failure.
  const std::string& LastError() const;

  std::string LibraryFileName(TFFLibrary lib) const;
  // Loads and binds lib unless it is; then runs the follow-up work. False with LastError
  // "Load library %s error: %s" or "Load function %s@%s error: %s".
  bool Load(TFFLibrary lib);
  // Loads every member in table order; on the first failure unloads the whole set.
  // An empty set raises rtl::EAssertionFailed (also for AllLoaded and UnloadSet).
  bool LoadSet(TFFLibraries set);
  bool IsLoaded(TFFLibrary lib) const;
  bool AllLoaded(TFFLibraries set) const;
  // Raises rtl::Exception "Library %s not loaded." for the first member that is not loaded.
  void RequireLoaded(TFFLibraries set) const;
  void Unload(TFFLibrary lib);
  void UnloadSet(TFFLibraries set);
  // The library's module handle, null when it is not loaded.
  rtl::HMODULE Handle(TFFLibrary lib) const;

 private:
  void RunFollowUp(TFFLibrary lib);

  bool FInstallLogCallback = true;
};

// The loader; created by InitializeFFLoad (or on first use) and freed by FinalizeFFLoad.
TFFLoader* FFLoader();

// True from the start of the layer's shutdown.
bool Finalizing();

// FFmpeg's lock-manager callback of the older generation (operations 0 create, 1 obtain,
// 2 release, 3 destroy; 0 success, -1 failure). This generation has no lock-manager
// registration, so nothing registers it; it is kept, with its nodes, for libraries that ask.
int LockManager(void** mutex, int operation);
// The number of nodes the lock manager holds.
int LockNodeCount();

// Unit start: saves the floating-point environment, disables every floating-point trap and
// creates the loader. Shutdown: restores the environment, sets Finalizing, unloads every
// library, frees the lock nodes and the loader, clears LibraryPath and LastError.
void InitializeFFLoad();
void FinalizeFFLoad();
