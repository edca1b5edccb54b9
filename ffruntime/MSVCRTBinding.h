// Entry points of the C run-time library (libc here): the string and file calls the layer uses
// on the C strings FFmpeg hands over.
//
// snprintf and vsnprintf stand in for the run-time's _snprintf and _vsnprintf: a text that does
// not fit shows as a result at or above the room (not as a negative one). The variables live in
// namespace ff under the function's own name; strchr, strrchr and strstr are overloaded in C++
// and so are typed with their C signatures. The list below is the one source of the
// declarations, the definitions, the binding and the unbinding (see ffruntime/EntryPoints.h).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ffruntime/EntryPoints.h"

// The C signatures of the calls that C++ overloads.
using TCStrChr = char* (*)(const char*, int);
using TCStrStr = char* (*)(const char*, const char*);

#define KVX_MSVCRT_ENTRIES(X, O, T) \
  X(atoi)                           \
  X(fclose)                         \
  X(ferror)                         \
  X(fopen)                          \
  X(fprintf)                        \
  X(fread)                          \
  X(fseek)                          \
  X(ftell)                          \
  X(fwrite)                         \
  X(snprintf)                       \
  X(sscanf)                         \
  T(strchr, TCStrChr)               \
  X(strcmp)                         \
  X(strcspn)                        \
  X(strncmp)                        \
  T(strrchr, TCStrChr)              \
  T(strstr, TCStrStr)               \
  X(strtod)                         \
  X(strtok)                         \
  X(strtol)                         \
  X(vsprintf)                       \
  X(vsnprintf)

KVX_DECLARE_BINDING(msvcrt, KVX_MSVCRT_ENTRIES)
