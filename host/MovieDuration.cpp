// Movie durations through MediaInfo: see MovieDuration.h.
//
// MediaInfo turns every file name into bytes with the C library's current locale, the plain "C"
// one in a host that never sets one, so any name outside ASCII ("Straße.mp4") fails to open,
// through its narrow and its wide calls alike. The host therefore opens the file itself, by the
// bytes of its name as they are, and gives MediaInfo the name of that descriptor, which is
// ASCII: every name opens in every locale, valid UTF-8 or not.
#include "host/MovieDuration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cwchar>

#include "review/PlayScript.h"
#include "rtl/DynLib.h"
#include "rtl/SysUtils.h"

namespace {

constexpr const char* kMediaInfoLibrary = "libmediainfo.so.0";
constexpr int kStreamGeneral = 0;
constexpr int kInfoName = 0;
constexpr int kInfoText = 1;
constexpr double kMillisecondsPerSecond = 1000.0;

// MediaInfo's wide-text calls.
using TNew = void* (*)();
using TOpen = size_t (*)(void*, const wchar_t*);
using TGet = const wchar_t* (*)(void*, int, size_t, const wchar_t*, int, int);
using TClose = void (*)(void*);
using TDelete = void (*)(void*);

template <class F>
F Bind(rtl::HMODULE library, const char* name) {
  return reinterpret_cast<F>(rtl::GetProcAddress(library, name));
}

// An open descriptor of a regular file, closed with the object; -1 for anything else (a FIFO
// or a device would block or never end MediaInfo's reading).
class TFileDescriptor {
 public:
  explicit TFileDescriptor(const std::string& path)
      : FDescriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {
    struct stat status {};
    if (FDescriptor >= 0 && (fstat(FDescriptor, &status) != 0 || !S_ISREG(status.st_mode))) Close();
  }
  ~TFileDescriptor() { Close(); }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;

  bool Valid() const { return FDescriptor >= 0; }
  // The name through which the file opens again, whatever its own name is.
  std::wstring Name() const { return L"/proc/self/fd/" + std::to_wstring(FDescriptor); }

 private:
  void Close() {
    if (FDescriptor >= 0) close(FDescriptor);
    FDescriptor = -1;
  }
  int FDescriptor;
};

// A general field of the file MediaInfo opens by name ("Duration", "Format"); empty when MediaInfo
// cannot open the file or does not know the field.
std::string AskMediaInfo(rtl::HMODULE library, const std::wstring& name, const wchar_t* field) {
  const auto create = Bind<TNew>(library, "MediaInfo_New");
  const auto open = Bind<TOpen>(library, "MediaInfo_Open");
  const auto get = Bind<TGet>(library, "MediaInfo_Get");
  const auto close = Bind<TClose>(library, "MediaInfo_Close");
  const auto destroy = Bind<TDelete>(library, "MediaInfo_Delete");
  if (!create || !open || !get || !close || !destroy) return std::string();
  void* handle = create();
  if (!handle) return std::string();
  std::string value;
  if (open(handle, name.c_str()) != 0) {
    const wchar_t* text = get(handle, kStreamGeneral, 0, field, kInfoText, kInfoName);
    if (text) value = rtl::WideToUtf8(text);
    close(handle);
  }
  destroy(handle);
  return value;
}

// The general field of a regular file, through MediaInfo loaded for the question.
std::string GeneralField(const std::string& path, const wchar_t* field) {
  const TFileDescriptor file(path);
  if (!file.Valid()) return std::string();
  rtl::HMODULE library = rtl::LoadLibrary(kMediaInfoLibrary);
  if (!library) return std::string();
  const std::string value = AskMediaInfo(library, file.Name(), field);
  rtl::FreeLibrary(library);
  return value;
}

}  // namespace

std::optional<double> MovieDurationSeconds(const std::string& path) {
  double milliseconds = 0;
  if (!ParseSeconds(GeneralField(path, L"Duration"), milliseconds) || milliseconds <= 0) return std::nullopt;
  return milliseconds / kMillisecondsPerSecond;
}

std::string MovieFormatName(const std::string& path) { return GeneralField(path, L"Format"); }
