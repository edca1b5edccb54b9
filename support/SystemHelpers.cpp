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

// Asks the system whether it is a 64-bit one; false when the question cannot be asked.
using TSystem64Check = bool (*)(bool& is64Bit);

// A 64-bit process runs on a 64-bit system only; a 32-bit one asks the kernel.
bool ProcessIs64Bit(bool& is64Bit) {
  is64Bit = true;
  return true;
}

bool KernelIs64Bit(bool& is64Bit) {
  utsname name{};
  if (uname(&name) != 0) return false;
  is64Bit = std::strcmp(name.machine, "x86_64") == 0 || std::strcmp(name.machine, "aarch64") == 0;
  return true;
}

TSystem64Check LookupSystem64Check() {
  return sizeof(void*) == 8 ? &ProcessIs64Bit : &KernelIs64Bit;
}

void ThisModule() {}

// Where GetFileVersion looks for the file named fileName.
std::string ResolveVersionFile(const std::string& fileName) {
  if (fileName.empty()) return rtl::ExecutablePath();
  if (fileName.find(rtl::PathDelim) != std::string::npos) return fileName;
  const std::string besideModule =
      rtl::ExtractFilePath(rtl::ModulePathOf(reinterpret_cast<const void*>(&ThisModule))) +
      fileName;
  return rtl::FileExists(besideModule) ? besideModule : fileName;
}

}  // namespace

std::string ApplicationDir() {
  return rtl::IncludeTrailingPathDelimiter(rtl::ExtractFilePath(rtl::ExecutablePath()));
}

bool IsWindows64() {
  bool is64Bit = false;
  if (!LookupSystem64Check()(is64Bit)) throw rtl::Exception(kBadProcessHandle);
  return is64Bit;
}

std::string GetFileVersion(const std::string& fileName) {
  std::array<uint16_t, 4> version{};
  if (!rtl::ReadVersionNote(ResolveVersionFile(fileName), version)) version.fill(0);
  return rtl::Format(kVersionFormat, version[0], version[1], version[2], version[3]);
}
