// Loading a run-time library from a chosen folder and binding its entry points by name.
//
// LoadLibraryFrom is the one way the runtime layer loads FFmpeg, SoundTouch, the C library and
// SDL: from a folder that holds the file it first loads the folder's own copies of the file's
// DT_NEEDED libraries (so that a library finds its siblings in its own folder before the
// system's), then the file by full path; otherwise it loads the plain name through the system's
// search order. BindProc resolves one entry point into its variable.
//
// Called by the loaders (TFFLoader, TSDLLoader) on the thread that loads, one load at a time;
// the current folder is never changed, PATH is extended once per folder.
#pragma once

#include <string>

#include "rtl/DynLib.h"

// Loads fileName from folder (see above). Answers null on failure, with the system's message
// text in errorText.
rtl::HMODULE LoadLibraryFrom(const std::string& folder, const std::string& fileName,
                             std::string& errorText);

// Adds folder to PATH unless it already occurs in it (case-insensitive substring test);
// entries are separated by ":".
void ExtendSearchPath(const std::string& folder);

// The address of procName in handle, or null. When it is null and optional is false, raises
// rtl::Exception "Load function %s@%s error: %s" (procedure, libName without folder, the
// system's text).
void* BindProcAddress(const std::string& libName, rtl::HMODULE handle, const char* procName,
                      bool optional);

// Resolves one entry point into its typed variable (stored also when null).
template <class TFunction>
void BindProc(const std::string& libName, rtl::HMODULE handle, const char* procName, bool optional,
              TFunction& variable) {
  variable = reinterpret_cast<TFunction>(BindProcAddress(libName, handle, procName, optional));
}
