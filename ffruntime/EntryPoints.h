// The machinery shared by the binding units: each library's binding header lists its entry
// points once, as an X-macro list ENTRIES(X, O, T) with X(name) for a mandatory and O(name) for an
// optional entry point, and T(name, type) for a mandatory one whose name is overloaded in C++
// (the C library's strchr family), and the macros below turn that one list into the declarations,
// the definitions, the binding, the unbinding and the state listing of the library's variables.
//
// Every variable is typed with decltype of the library function of the same name, so a wrong
// signature cannot be bound. The variables are written only while their library is loaded or
// unloaded (no playback thread runs then); afterwards every thread reads them without locking.
#pragma once

#include <string>
#include <vector>

#include "ffruntime/LibraryLoad.h"

// The binding of one entry point, as reported by a library's EntryPointStates().
struct TEntryPointState {
  const char* Name;
  bool Optional;
  bool Bound;
};

// Binding a deprecated FFmpeg call by its name takes its address; the calls themselves go
// through the variables, which carry no deprecation mark.
#define KVX_BEGIN_DEPRECATED_NAMES \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wdeprecated-declarations\"")
#define KVX_END_DEPRECATED_NAMES _Pragma("GCC diagnostic pop")

#define KVX_ENTRY_DECLARE(name) extern decltype(&::name) name;
#define KVX_ENTRY_DECLARE_T(name, type) extern type name;
#define KVX_ENTRY_DEFINE(name) decltype(&::name) name = nullptr;
#define KVX_ENTRY_DEFINE_T(name, type) type name = nullptr;
#define KVX_ENTRY_BIND_T(name, type) KVX_ENTRY_BIND(name)
#define KVX_ENTRY_UNBIND_T(name, type) KVX_ENTRY_UNBIND(name)
#define KVX_ENTRY_STATE_T(name, type) KVX_ENTRY_STATE(name)
#define KVX_ENTRY_BIND(name) BindProc(libFileName, handle, #name, false, name);
#define KVX_ENTRY_BIND_OPTIONAL(name) BindProc(libFileName, handle, #name, true, name);
#define KVX_ENTRY_UNBIND(name) name = nullptr;
#define KVX_ENTRY_STATE(name) states.push_back({#name, false, name != nullptr});
#define KVX_ENTRY_STATE_OPTIONAL(name) states.push_back({#name, true, name != nullptr});

// Declares the variables of a library list in namespace ff, with the library's procedures in
// namespace ff::<unit>: BindLibrary (file name for error texts, handle), UnbindLibrary,
// EntryPointStates.
#define KVX_DECLARE_BINDING(unit, ENTRIES)                               \
  KVX_BEGIN_DEPRECATED_NAMES                                             \
  namespace ff {                                                         \
  ENTRIES(KVX_ENTRY_DECLARE, KVX_ENTRY_DECLARE, KVX_ENTRY_DECLARE_T)     \
  namespace unit {                                                       \
  void BindLibrary(const std::string& libFileName, rtl::HMODULE handle); \
  void UnbindLibrary();                                                  \
  std::vector<TEntryPointState> EntryPointStates();                      \
  }                                                                      \
  }                                                                      \
  KVX_END_DEPRECATED_NAMES

// Defines the variables and the list-driven parts of the procedures: BindEntryPoints (which
// leaves every variable empty when it raises), UnbindEntryPoints and EntryPointStates in
// namespace ff::<unit>. The unit's .cpp writes
// BindLibrary / UnbindLibrary around the first two (registration calls, network start-up).
#define KVX_DEFINE_BINDING(unit, ENTRIES)                                              \
  KVX_BEGIN_DEPRECATED_NAMES                                                           \
  namespace ff {                                                                       \
  ENTRIES(KVX_ENTRY_DEFINE, KVX_ENTRY_DEFINE, KVX_ENTRY_DEFINE_T)                      \
  namespace unit {                                                                     \
  static void UnbindEntryPoints() {                                                    \
    ENTRIES(KVX_ENTRY_UNBIND, KVX_ENTRY_UNBIND, KVX_ENTRY_UNBIND_T)                    \
  }                                                                                    \
  /* All or none: a missing mandatory entry point empties the ones bound before it. */ \
  static void BindEntryPoints(const std::string& libFileName, rtl::HMODULE handle) {   \
    try {                                                                              \
      ENTRIES(KVX_ENTRY_BIND, KVX_ENTRY_BIND_OPTIONAL, KVX_ENTRY_BIND_T)               \
    } catch (...) {                                                                    \
      UnbindEntryPoints();                                                             \
      throw;                                                                           \
    }                                                                                  \
  }                                                                                    \
  std::vector<TEntryPointState> EntryPointStates() {                                   \
    std::vector<TEntryPointState> states;                                              \
    ENTRIES(KVX_ENTRY_STATE, KVX_ENTRY_STATE_OPTIONAL, KVX_ENTRY_STATE_T)              \
    return states;                                                                     \
  }                                                                                    \
  }                                                                                    \
  }                                                                                    \
  KVX_END_DEPRECATED_NAMES

// KVX_DEFINE_BINDING for a library without work around its binding: BindLibrary binds the
// list, UnbindLibrary empties it.
#define KVX_DEFINE_PLAIN_BINDING(unit, ENTRIES)                           \
  KVX_DEFINE_BINDING(unit, ENTRIES)                                       \
  namespace ff::unit {                                                    \
  void BindLibrary(const std::string& libFileName, rtl::HMODULE handle) { \
    BindEntryPoints(libFileName, handle);                                 \
  }                                                                       \
  void UnbindLibrary() { UnbindEntryPoints(); }                           \
  }
