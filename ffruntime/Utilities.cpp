// The utilities beside the binding (see Utilities.h).
#include "ffruntime/Utilities.h"

#include <sys/stat.h>

#include "rtl/SysUtils.h"
#include "rtl/Thread.h"

namespace {

// Path helpers split wide text at the last slash, while file and environment lookups convert names
// to UTF-8 before asking rtl or the system, and main-thread calls and message pumping are passed
// on to rtl.
constexpr wchar_t kPathDelimiter = L'/';

std::string Narrow(const std::wstring& s) { return rtl::WideToUtf8(s); }

}  // namespace

std::wstring IncludeTrailingBackslashW(const std::wstring& path) {
  if (!path.empty() && path.back() == kPathDelimiter) return path;
  return path + kPathDelimiter;
}

// For "/a/b.mkv" this gives "/a/" and ExtractFileNameW gives "b.mkv", so joining the two restores
// the name.
std::wstring ExtractFilePathW(const std::wstring& name) {
  const auto pos = name.rfind(kPathDelimiter);
  return pos == std::wstring::npos ? std::wstring() : name.substr(0, pos + 1);
}

std::wstring ExtractFileNameW(const std::wstring& name) {
  const auto pos = name.rfind(kPathDelimiter);
  return pos == std::wstring::npos ? name : name.substr(pos + 1);
}

bool FileExistsW(const std::wstring& name) { return rtl::FileExists(Narrow(name)); }

std::wstring GetEnvVarW(const std::wstring& name) {
  return rtl::Utf8ToWide(rtl::GetEnv(Narrow(name)));
}

int64_t FileSizeW(const std::wstring& name) {
  struct stat info;
  // Any stat failure gives -1, not only a missing file; an existing empty file gives 0.
  if (name.empty() || stat(rtl::ExpandFileName(Narrow(name)).c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

void CallInMainThread(const std::function<void()>& method) { rtl::Synchronize(method); }

bool ProcessMessage() {
  if (!rtl::IsMainThread()) return false;
  rtl::RunPumpHook();
  return false;
}

void ProcessMessages() {
  // ProcessMessage answers false on both of its paths, so the pump runs at most once here.
  while (ProcessMessage()) {
  }
}
