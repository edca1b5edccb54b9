// System helpers: see SystemHelpers.h.
#include "support/SystemHelpers.h"

#include <sys/utsname.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

namespace {

constexpr const char* kBadProcessHandle = "IsWindows64: bad process handle";
constexpr const char* kVersionFormat = "%d.%d.%d.%d";

// Asks the system whether this process is a 32-bit one on a 64-bit kernel; false when the call
// fails.
using TIsWow64Check = bool (*)(bool& isWow64);

#if defined(__i386__)
bool KernelIs64Bit(bool& isWow64) {
  utsname name{};
  if (uname(&name) != 0) return false;
  isWow64 = std::strcmp(name.machine, "x86_64") == 0;
  return true;
}
#endif

// The check exists only for a 32-bit process; a 64-bit build has nothing to look up.
TIsWow64Check LookupIsWow64Check() {
#if defined(__i386__)
  return &KernelIs64Bit;
#else
  return nullptr;
#endif
}

void ThisModule() {}

// Where GetFileVersion looks for the file named fileName.
std::string ResolveVersionFile(const std::string& fileName) {
  if (fileName.empty()) return rtl::ExecutablePath();
  if (fileName.find(rtl::PathDelim) != std::string::npos) return fileName;
  const std::string besideModule =
      rtl::ExtractFilePath(rtl::ModulePathOf(reinterpret_cast<const void*>(&ThisModule))) + fileName;
  return rtl::FileExists(besideModule) ? besideModule : fileName;
}

}  // namespace

std::string ApplicationDir() {
  return rtl::IncludeTrailingPathDelimiter(rtl::ExtractFilePath(rtl::ExecutablePath()));
}

bool IsWindows64() {
  const TIsWow64Check check = LookupIsWow64Check();
  if (!check) return false;
  bool isWow64 = false;
  if (!check(isWow64)) throw rtl::Exception(kBadProcessHandle);
  return isWow64;
}

std::string GetFileVersion(const std::string& fileName) {
  std::array<uint16_t, 4> version{};
  if (!rtl::ReadVersionNote(ResolveVersionFile(fileName), version)) version.fill(0);
  return rtl::Format(kVersionFormat, version[0], version[1], version[2], version[3]);
}
