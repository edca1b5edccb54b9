// The MediaInfo library's C interface, bound at run time. The movie information provider binds
// the library when it is created and unbinds it when it is freed (on the host's main thread);
// the library is loaded by its bare name, so the system's library search order applies. Every
// entry point is looked up by name; one the library lacks stays nil, so callers check before
// they call.
#pragma once

#include <cstddef>
#include <string>

namespace MediaInfoDll {

// This platform's file name of the library the system knows as "MediaInfo.dll".
constexpr const char* kMediaInfoLibraryName = "libmediainfo.so.0";

// The C interface's types (values as in MediaInfo's public C interface).
using MediaInfo_Char = wchar_t;
enum MediaInfo_stream_C {
  MediaInfo_Stream_General,
  MediaInfo_Stream_Video,
  MediaInfo_Stream_Audio,
  MediaInfo_Stream_Text,
  MediaInfo_Stream_Other,
  MediaInfo_Stream_Image,
  MediaInfo_Stream_Menu,
  MediaInfo_Stream_Max
};
enum MediaInfo_info_C {
  MediaInfo_Info_Name,
  MediaInfo_Info_Text,
  MediaInfo_Info_Measure,
  MediaInfo_Info_Options,
  MediaInfo_Info_Name_Text,
  MediaInfo_Info_Measure_Text,
  MediaInfo_Info_Info,
  MediaInfo_Info_HowTo,
  MediaInfo_Info_Max
};

// Entry points of one text flavour: wide text (MediaInfo_...) or 8-bit text (MediaInfoA_...).
template <class C>
struct TMediaInfoCalls {
  using New = void* (*)();
  using Delete = void (*)(void* handle);
  using Open = size_t (*)(void* handle, const C* fileName);
  using Close = void (*)(void* handle);
  using Inform = const C* (*)(void* handle, size_t reserved);
  using GetI = const C* (*)(void* handle, MediaInfo_stream_C streamKind, size_t streamNumber,
                            size_t parameter, MediaInfo_info_C infoKind);
  using Get = const C* (*)(void* handle, MediaInfo_stream_C streamKind, size_t streamNumber,
                           const C* parameter, MediaInfo_info_C infoKind,
                           MediaInfo_info_C searchKind);
  using Option = const C* (*)(void* handle, const C* option, const C* value);
  using State_Get = size_t (*)(void* handle);
  using Count_Get = size_t (*)(void* handle, MediaInfo_stream_C streamKind, size_t streamNumber);
};
using TWide = TMediaInfoCalls<MediaInfo_Char>;
using TAnsi = TMediaInfoCalls<char>;

// The C interface's calls, listed once; each is bound in both text flavours, as
// MediaInfo_<call> (wide text) and MediaInfoA_<call> (8-bit text).
#define KVX_MEDIAINFO_CALLS(X) \
  X(New)                       \
  X(Delete)                    \
  X(Open)                      \
  X(Close)                     \
  X(Inform)                    \
  X(GetI)                      \
  X(Get)                       \
  X(Option)                    \
  X(State_Get)                 \
  X(Count_Get)

// The bound entry points; nil while unbound or when the library lacks them.
#define KVX_MEDIAINFO_DECLARE(call)    \
  extern TWide::call MediaInfo_##call; \
  extern TAnsi::call MediaInfoA_##call;
KVX_MEDIAINFO_CALLS(KVX_MEDIAINFO_DECLARE)
#undef KVX_MEDIAINFO_DECLARE

// Loads the library by its bare file name (when it is not loaded yet) and looks up all twenty
// entry points. Answers false when the library cannot be loaded, true otherwise, whether or not
// each entry point was found. Every successful bind must be paired with one UnbindLibrary.
bool BindLibrary(const std::string& fileName = kMediaInfoLibraryName);

// Undoes one successful BindLibrary; the last one unloads the library and clears the module
// handle and every entry point.
void UnbindLibrary();

// The module handle of the loaded library, nil while unbound.
void* LibraryHandle();
// How many of the twenty entry points are bound (0 while unbound).
int BoundEntryPointCount();

}  // namespace MediaInfoDll
