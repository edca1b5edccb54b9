// ALSA's messages into the log; see AlsaMessages.h.
#include "ffruntime/AlsaMessages.h"

#include <cstdarg>
#include <cstdio>

#include "ffruntime/FFLog.h"
#include "rtl/DynLib.h"

namespace {

// libasound's handler type and setter (alsa/error.h), declared here: only the library's run-time
// entry point is used, not its headers. A null handler restores ALSA's own.
using TAlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                   const char* format, ...);
using TAlsaSetErrorHandler = int (*)(TAlsaErrorHandler handler);

constexpr const char* kAlsaLibraryName = "libasound.so.2";

// Guarded by the callers' lock (the SDL files lock).
int gRoutes = 0;
rtl::HMODULE gAlsa = nullptr;
TAlsaSetErrorHandler gSetHandler = nullptr;

void AlsaToLog(const char* file, int line, const char* function, int, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format ? format : "", args);
  va_end(args);
  FFLogger()->LogFormat(nullptr, llVerbose, "ALSA %s:%d (%s): %s", file ? file : "?", line,
                        function ? function : "?", text);
}

}  // namespace

void RouteAlsaMessagesToLog() {
  if (gRoutes++ > 0) return;
  gAlsa = rtl::GetLoadedLibrary(kAlsaLibraryName);
  if (!gAlsa) return;  // this SDL plays without ALSA
  gSetHandler = reinterpret_cast<TAlsaSetErrorHandler>(
      rtl::GetProcAddress(gAlsa, "snd_lib_error_set_handler"));
  if (gSetHandler) gSetHandler(AlsaToLog);
}

void RestoreAlsaMessages() {
  if (gRoutes == 0 || --gRoutes > 0) return;
  if (gSetHandler) gSetHandler(nullptr);
  gSetHandler = nullptr;
  if (gAlsa) rtl::FreeLibrary(gAlsa);
  gAlsa = nullptr;
}
