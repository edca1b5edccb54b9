// The library loader, its library table and the lock-manager callback. See FFLoad.h for
// threads.
#include "ffruntime/FFLoad.h"

#include <atomic>
#include <cfenv>
#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "ffruntime/FFBindings.h"
#include "ffruntime/FFLog.h"
#include "ffruntime/LibraryLoad.h"
#include "ffruntime/SyncPrimitives.h"
#include "ffruntime/UnicodeProtocol.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"
#include "rtl/ThreadAnnotations.h"

extern "C" {
#include <libavcodec/version.h>
#include <libavdevice/version.h>
#include <libavfilter/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
}

namespace {

// The C library's and SoundTouch C interface's ABI versions (their sonames' majors).
constexpr int kLibCMajor = 6;
constexpr int kSoundTouchDllMajor = 1;

// Indexed by TFFLibrary, so the rows must stay in that enumeration's order: a row out of place
// would bind one library's entry points from another library's handle. The same order is the one
// in which LoadSet loads and UnloadSet unloads.
const std::array<TFFLibraryInfo, kFFLibraryCount> kLibraryTable = {{
    {"avcodec", false, LIBAVCODEC_VERSION_MAJOR, ff::avcodec::BindLibrary,
     ff::avcodec::UnbindLibrary},
    {"avdevice", false, LIBAVDEVICE_VERSION_MAJOR, ff::avdevice::BindLibrary,
     ff::avdevice::UnbindLibrary},
    {"avfilter", false, LIBAVFILTER_VERSION_MAJOR, ff::avfilter::BindLibrary,
     ff::avfilter::UnbindLibrary},
    {"avformat", false, LIBAVFORMAT_VERSION_MAJOR, ff::avformat::BindLibrary,
     ff::avformat::UnbindLibrary},
    {"avutil", false, LIBAVUTIL_VERSION_MAJOR, ff::avutil::BindLibrary, ff::avutil::UnbindLibrary},
    {"swresample", false, LIBSWRESAMPLE_VERSION_MAJOR, ff::swresample::BindLibrary,
     ff::swresample::UnbindLibrary},
    {"swscale", false, LIBSWSCALE_VERSION_MAJOR, ff::swscale::BindLibrary,
     ff::swscale::UnbindLibrary},
    {"c", true, kLibCMajor, ff::msvcrt::BindLibrary, ff::msvcrt::UnbindLibrary},
    {"SoundTouchDll", false, kSoundTouchDllMajor, ff::soundtouch::BindLibrary,
     ff::soundtouch::UnbindLibrary},
}};

// Per-library state, written by the loading thread only.
struct TLibraryState {
  // A Handle without Bound exists only inside Load, between opening the file and binding it;
  // IsLoaded asks for both.
  rtl::HMODULE Handle = nullptr;
  bool Bound = false;
};
std::array<TLibraryState, kFFLibraryCount> gLibraries;

// Written by the loading thread only.
std::string gLibraryPathValue;
// Written when a load fails and cleared by FinalizeFFLoad. A successful load leaves the old text
// in place, so it means something only after a false result.
std::string gLastErrorValue;
std::unique_ptr<TFFLoader> gLoaderInstance;
fenv_t gSavedFloatEnvironment;
bool gFloatEnvironmentSaved = false;
// Set by the shutdown; read by the lock manager on any thread.
std::atomic<bool> gFinalizingValue{false};

// The lock manager's nodes: FFmpeg keeps a node's address as its mutex handle. The list is
// guarded by LockNodesLock; a node's Mutex is used by the threads FFmpeg lets share it.
struct TLockNode {
  TMutex* Mutex = nullptr;
  TLockNode* Next = nullptr;
};
rtl::TCriticalSection LockNodesLock;
TLockNode* LockNodes KVX_GUARDED_BY(LockNodesLock) = nullptr;

// An empty set would otherwise pass unnoticed: AllLoaded and LoadSet would answer true without
// looking at a single library.
void CheckNotEmpty(TFFLibraries set) { KVX_ASSERT(!set.Empty(), "Empty library set"); }

template <class TAction>
void ForEachMember(TFFLibraries set, TAction action) {
  for (int i = 0; i < kFFLibraryCount; ++i)
    if (set.Contains(static_cast<TFFLibrary>(i))) action(static_cast<TFFLibrary>(i));
}

}  // namespace

const std::array<TFFLibraryInfo, kFFLibraryCount>& FFLibraryTable() { return kLibraryTable; }

const std::string& TFFLoader::LibraryPath() const { return gLibraryPathValue; }
void TFFLoader::SetLibraryPath(const std::string& value) { gLibraryPathValue = value; }
const std::string& TFFLoader::LastError() const { return gLastErrorValue; }

// Builds the versioned soname from the table row: {"c", 6} gives libc.so.6 and {"SoundTouchDll",
// 1} gives libSoundTouchDll.so.1. Pinning the major version keeps the loader from picking up a
// library with another ABI than the headers describe.
std::string TFFLoader::LibraryFileName(TFFLibrary lib) const {
  const TFFLibraryInfo& info = kLibraryTable[lib];
  return rtl::Format("lib%s.so.%d", info.Name, info.Major);
}

// Works in two steps, opening the file and then binding its entry points, and skips a step that is
// already done. Loading a loaded library therefore only repeats its follow-up.
bool TFFLoader::Load(TFFLibrary lib) {
  if (lib >= kFFLibraryCount) return false;
  TLibraryState& state = gLibraries[lib];
  const TFFLibraryInfo& info = kLibraryTable[lib];
  const std::string name = LibraryFileName(lib);
  if (!state.Handle) {
    // The configured folder applies to the media libraries only. A system library, or any library
    // while the path is empty, is asked for by bare file name.
    const std::string folder = gLibraryPathValue.empty() || info.SystemLibrary
                                   ? std::string()
                                   : rtl::IncludeTrailingPathDelimiter(gLibraryPathValue);
    std::string errorText;
    state.Handle = LoadLibraryFrom(folder, name, errorText);
    if (!state.Handle) {
      gLastErrorValue =
          rtl::Format("Load library %s error: %s", (folder + name).c_str(), errorText.c_str());
      return false;
    }
  }
  if (!state.Bound) {
    try {
      info.BindLibrary(name, state.Handle);  // leaves every entry point empty when it raises
      state.Bound = true;
    } catch (const rtl::Exception& e) {
      gLastErrorValue = e.Message();
    }
  }
  // Binding failed after the file was opened. Bound is still false, so Unload skips the unbinding
  // and just releases the handle, and the library is back in its unloaded state.
  if (!state.Bound) {
    Unload(lib);
    return false;
  }
  RunFollowUp(lib);
  return true;
}

void TFFLoader::RunFollowUp(TFFLibrary lib) {
  // libavcodec: this generation has no lock-manager registration; the libraries lock
  // themselves, so there is nothing to register.
  if (lib == libAVUtil && FInstallLogCallback) FFLogger()->InstallCallback();
  if (lib == libAVFormat) RegisterUnicodeProtocol();
}

// All or nothing: the first failure unloads every member of the set, including members that were
// already loaded before this call. LastError keeps the text of the failing library, because
// unloading does not write it.
bool TFFLoader::LoadSet(TFFLibraries set) {
  CheckNotEmpty(set);
  for (int i = 0; i < kFFLibraryCount; ++i) {
    const auto lib = static_cast<TFFLibrary>(i);
    if (set.Contains(lib) && !Load(lib)) {
      UnloadSet(set);
      return false;
    }
  }
  return true;
}

bool TFFLoader::IsLoaded(TFFLibrary lib) const {
  return lib < kFFLibraryCount && gLibraries[lib].Handle != nullptr && gLibraries[lib].Bound;
}

bool TFFLoader::AllLoaded(TFFLibraries set) const {
  CheckNotEmpty(set);
  bool all = true;
  ForEachMember(set, [&](TFFLibrary lib) { all = all && IsLoaded(lib); });
  return all;
}

// Raises for the first missing member in table order. Unlike AllLoaded it accepts an empty set,
// which requires nothing.
void TFFLoader::RequireLoaded(TFFLibraries set) const {
  ForEachMember(set, [&](TFFLibrary lib) {
    if (!IsLoaded(lib))
      throw rtl::Exception(rtl::Format("Library %s not loaded.", kLibraryTable[lib].Name));
  });
}

void TFFLoader::Unload(TFFLibrary lib) {
  if (lib >= kFFLibraryCount) return;
  TLibraryState& state = gLibraries[lib];
  // The entry points are emptied before the file is released, so that no variable is left pointing
  // into unmapped code. Calling this for a library that is not loaded does nothing.
  if (state.Bound) {
    // FFmpeg must not call back into a log callback whose library state is going away.
    if (lib == libAVUtil) FFLogger()->UninstallCallback();
    kLibraryTable[lib].UnbindLibrary();
    state.Bound = false;
  }
  if (state.Handle) {
    rtl::FreeLibrary(state.Handle);
    state.Handle = nullptr;
  }
}

void TFFLoader::UnloadSet(TFFLibraries set) {
  CheckNotEmpty(set);
  ForEachMember(set, [&](TFFLibrary lib) { Unload(lib); });
}

rtl::HMODULE TFFLoader::Handle(TFFLibrary lib) const {
  return lib < kFFLibraryCount ? gLibraries[lib].Handle : nullptr;
}

// Created on first use without a lock; InitializeFFLoad makes that first call before other threads
// need the loader. The load state lives in the file-level variables above, not in this object.
TFFLoader* FFLoader() {
  if (!gLoaderInstance) gLoaderInstance = std::make_unique<TFFLoader>();
  return gLoaderInstance.get();
}

bool Finalizing() { return gFinalizingValue; }

// ---- lock manager ----

namespace {

constexpr int kLockCreate = 0;
constexpr int kLockObtain = 1;
constexpr int kLockRelease = 2;
constexpr int kLockDestroy = 3;

// The identity the lock manager's messages give a mutex: its address as a signed number.
int64_t MutexId(const TMutex* mutex) {
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(mutex));
}

// Any operation on an empty handle creates the node, not just kLockCreate. The test and the
// assignment happen under one lock, so two threads arriving with the same empty handle share a
// single node.
TLockNode* FindOrCreateNode(void** handle) {
  rtl::TCriticalSectionLock guard(LockNodesLock);
  if (!*handle) {
    auto* node = new TLockNode;
    node->Next = LockNodes;
    LockNodes = node;
    *handle = node;
  }
  return static_cast<TLockNode*>(*handle);
}

void RemoveNode(TLockNode* node) {
  rtl::TCriticalSectionLock guard(LockNodesLock);
  // link points at the pointer that leads to the node, so the head needs no special case. Removing
  // B from A, B, C stops with link at A's Next, which then receives C.
  TLockNode** link = &LockNodes;
  while (*link && *link != node) link = &(*link)->Next;
  KVX_ASSERT(*link == node, "Lock node not in the list");
  *link = node->Next;
  delete node;
}

constexpr char kNotAvailable[] = "[lock manager] error, mutex not available.";

// Logs one lock-manager line (no sender) and answers result.
int LockLog(int result, TLogLevel level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Returning result lets the callers log and answer in one statement. The format attribute on the
// declaration has the compiler check the arguments against the text.
int LockLog(int result, TLogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FFLogger()->LogFormatV(nullptr, level, format, args);
  va_end(args);
  return result;
}

int CreateLock(TLockNode* node) {
  if (node->Mutex)
    return LockLog(-1, llError, "[lock manager] error, mutex [%" PRId64 "] already exist.",
                   MutexId(node->Mutex));
  try {
    // When the constructor raises, the node stays in the list with an empty Mutex, so a later
    // create on the same handle can try again.
    node->Mutex = new TMutex();
  } catch (const rtl::Exception& e) {
    return LockLog(-1, llError, "[lock manager] error, failed to create mutex: %s.",
                   e.Message().c_str());
  }
  return LockLog(0, llDebug, "[lock manager] mutex [%" PRId64 "] created.", MutexId(node->Mutex));
}

int ObtainLock(TLockNode* node) {
  if (!node->Mutex) return LockLog(-1, llError, kNotAvailable);
  // The wait has no time limit, so any result except wrError counts as having obtained the mutex.
  if (node->Mutex->WaitFor(rtl::INFINITE) == rtl::wrError)
    return LockLog(-1, llError, "[lock manager] error, could not wait on mutex [%" PRId64 "]: %s.",
                   MutexId(node->Mutex), strerror(node->Mutex->LastOSError()));
  return LockLog(0, llDebug, "[lock manager] mutex [%" PRId64 "] obtained.", MutexId(node->Mutex));
}

// Gives back the lock that ObtainLock took in an earlier call of the lock manager, which the
// thread-safety check cannot pair with this one.
int ReleaseLock(TLockNode* node) KVX_NO_THREAD_SAFETY_ANALYSIS {
  if (!node->Mutex) return LockLog(-1, llError, kNotAvailable);
  try {
    node->Mutex->Release();
  } catch (const rtl::Exception& e) {
    return LockLog(-1, llError, "[lock manager] error, could not release mutex [%" PRId64 "]: %s.",
                   MutexId(node->Mutex), e.Message().c_str());
  }
  return LockLog(0, llDebug, "[lock manager] mutex [%" PRId64 "] release.", MutexId(node->Mutex));
}

int DestroyLock(TLockNode* node) {
  int result = 0;
  if (node->Mutex) {
    // Logged before the delete, since the message takes its number from the pointer. The node is
    // removed even when it never had a mutex, though the answer is then -1.
    LockLog(0, llDebug, "[lock manager] mutex [%" PRId64 "] destroyed.", MutexId(node->Mutex));
    delete node->Mutex;
    node->Mutex = nullptr;
  } else {
    result = LockLog(-1, llError, kNotAvailable);
  }
  RemoveNode(node);
  return result;
}

int RunLockOperation(void** mutex, int operation) {
  TLockNode* node = FindOrCreateNode(mutex);
  switch (operation) {
    case kLockCreate:
      return CreateLock(node);
    case kLockObtain:
      return ObtainLock(node);
    case kLockRelease:
      return ReleaseLock(node);
    case kLockDestroy:
      return DestroyLock(node);
    default:
      return LockLog(-1, llError, "[lock manager] error, invalid mutex operation %d.", operation);
  }
}

void FreeLockNodes() {
  rtl::TCriticalSectionLock guard(LockNodesLock);
  while (LockNodes) {
    TLockNode* node = LockNodes;
    LockNodes = node->Next;
    delete node->Mutex;
    delete node;
  }
}

}  // namespace

int LockManager(void** mutex, int operation) {
  // During shutdown each request is answered with success and no node is touched, as
  // FinalizeFFLoad is about to free the list.
  if (gFinalizingValue) return 0;
  if (!mutex) return -1;
  // Called from FFmpeg's C code: nothing may be thrown through it.
  try {
    return RunLockOperation(mutex, operation);
  } catch (...) {
    return -1;
  }
}

// Counts nodes, including those whose mutex was never created.
int LockNodeCount() {
  rtl::TCriticalSectionLock guard(LockNodesLock);
  int count = 0;
  for (TLockNode* node = LockNodes; node; node = node->Next) ++count;
  return count;
}

// ---- unit start and shutdown ----

void InitializeFFLoad() {
  gFinalizingValue = false;
  // Saved once only: a second start without a shutdown between would otherwise overwrite the
  // original environment with the one changed below.
  if (!gFloatEnvironmentSaved) {
    fegetenv(&gSavedFloatEnvironment);
    gFloatEnvironmentSaved = true;
  }
  // With the traps masked, a floating-point division by zero or an invalid operation yields
  // infinity or NaN instead of raising SIGFPE.
  fedisableexcept(FE_ALL_EXCEPT);
  FFLoader();
}

void FinalizeFFLoad() {
  if (gFloatEnvironmentSaved) {
    fesetenv(&gSavedFloatEnvironment);
    gFloatEnvironmentSaved = false;
  }
  // Set before the unloading, so that lock requests made while the libraries go away are answered
  // without the list. The loader is released only after UnloadSet has run through it, and
  // InitializeFFLoad can start everything again afterwards.
  gFinalizingValue = true;
  if (gLoaderInstance) gLoaderInstance->UnloadSet(AllLibraries);
  FreeLockNodes();
  gLoaderInstance.reset();
  gLibraryPathValue.clear();
  gLastErrorValue.clear();
}
