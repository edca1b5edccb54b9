// Movie durations through MediaInfo: see MovieDuration.h.
#include "host/MovieDuration.h"

#include <cstddef>

#include "host/PlayScript.h"
#include "rtl/DynLib.h"

namespace {

// Loads MediaInfo at run time, asks it for the length of one file and converts the answer from
// milliseconds to seconds. A step that fails leaves the result empty, and what was opened before
// it is still closed in reverse order: file, handle, library.
constexpr const char* kMediaInfoLibrary = "libmediainfo.so.0";
constexpr int kStreamGeneral = 0;
constexpr int kInfoName = 0;
constexpr int kInfoText = 1;
constexpr double kMillisecondsPerSecond = 1000.0;

using TNew = void* (*)();
using TOpen = size_t (*)(void*, const char*);
using TGet = const char* (*)(void*, int, size_t, const char*, int, int);
using TClose = void (*)(void*);
using TDelete = void (*)(void*);

template <class F>
F Bind(rtl::HMODULE library, const char* name) {
  return reinterpret_cast<F>(rtl::GetProcAddress(library, name));
}

}  // namespace

std::optional<double> MovieDurationSeconds(const std::string& path) {
  rtl::HMODULE library = rtl::LoadLibrary(kMediaInfoLibrary);
  if (!library) return std::nullopt;
  const auto create = Bind<TNew>(library, "MediaInfoA_New");
  const auto open = Bind<TOpen>(library, "MediaInfoA_Open");
  const auto get = Bind<TGet>(library, "MediaInfoA_Get");
  const auto close = Bind<TClose>(library, "MediaInfoA_Close");
  const auto destroy = Bind<TDelete>(library, "MediaInfoA_Delete");
  std::optional<double> seconds;
  // A library lacking one of the functions counts as no MediaInfo.
  if (create && open && get && close && destroy) {
    if (void* handle = create()) {
      if (open(handle, path.c_str()) != 0) {
        double milliseconds = 0;
        // Finds the field by its name and returns its text; the text belongs to MediaInfo, so it
        // is parsed before the file is closed.
        const char* text = get(handle, kStreamGeneral, 0, "Duration", kInfoText, kInfoName);
        // A text of 125400 gives 125.4 seconds, and zero counts as unknown.
        if (text && ParseSeconds(text, milliseconds) && milliseconds > 0)
          seconds = milliseconds / kMillisecondsPerSecond;
        close(handle);
      }
      destroy(handle);
    }
  }
  rtl::FreeLibrary(library);
  return seconds;
}
