// Loading a library from a folder with its siblings first, and binding one entry point.
// Called by the loaders on the loading thread (one load at a time).
#include "ffruntime/LibraryLoad.h"

#include <set>
#include <vector>

#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

namespace {

constexpr char kPathVariable[] = "PATH";
constexpr char kPathSeparator = ':';

// Loads, from folder, every DT_NEEDED library of file that the folder holds, depth first (a
// sibling's own siblings before the sibling). Each library is visited once; the handles are
// appended to loaded so that the caller can drop its own references once the library itself
// holds them. A sibling the folder holds but that cannot be loaded fails the whole load, as a
// damaged library beside the one asked for would: answers false with its text in errorText.
bool LoadSiblings(const std::string& folder, const std::string& file,
                  std::set<std::string>& visited, std::vector<rtl::HMODULE>& loaded,
                  std::string& errorText) {
  for (const std::string& needed : rtl::ElfNeeded(file)) {
    const std::string sibling = folder + needed;
    if (!visited.insert(needed).second || !rtl::FileExists(sibling)) continue;
    if (!LoadSiblings(folder, sibling, visited, loaded, errorText)) return false;
    rtl::HMODULE handle = rtl::LoadLibrary(sibling);
    if (!handle) {
      errorText = rtl::LastLibraryError();
      return false;
    }
    loaded.push_back(handle);
  }
  return true;
}

rtl::HMODULE LoadFromFolder(const std::string& folder, const std::string& fullName,
                            std::string& errorText) {
  std::set<std::string> visited{rtl::ExtractFileName(fullName)};
  std::vector<rtl::HMODULE> siblings;
  rtl::HMODULE handle = nullptr;
  if (LoadSiblings(folder, fullName, visited, siblings, errorText)) {
    handle = rtl::LoadLibrary(fullName);
    if (!handle) errorText = rtl::LastLibraryError();
  }
  // The library now references the siblings it uses; on failure this unloads them again.
  for (auto it = siblings.rbegin(); it != siblings.rend(); ++it) rtl::FreeLibrary(*it);
  return handle;
}

}  // namespace

void ExtendSearchPath(const std::string& folder) {
  const std::string path = rtl::GetEnv(kPathVariable);
  if (rtl::UpperCase(path).find(rtl::UpperCase(folder)) != std::string::npos) return;
  // An empty entry would mean the current folder, so an unset PATH gets the folder alone.
  rtl::SetEnv(kPathVariable, path.empty() ? folder : path + kPathSeparator + folder);
}

rtl::HMODULE LoadLibraryFrom(const std::string& folder, const std::string& fileName,
                             std::string& errorText) {
  errorText.clear();
  rtl::HMODULE handle = nullptr;
  const std::string dir =
      folder.empty() ? std::string() : rtl::IncludeTrailingPathDelimiter(folder);
  if (!dir.empty() && rtl::FileExists(dir + fileName)) {
    ExtendSearchPath(folder);
    handle = LoadFromFolder(dir, dir + fileName, errorText);
  } else {
    handle = rtl::LoadLibrary(fileName);
    if (!handle) errorText = rtl::LastLibraryError();
  }
  return handle;
}

void* BindProcAddress(const std::string& libName, rtl::HMODULE handle, const char* procName,
                      bool optional) {
  void* address = rtl::GetProcAddress(handle, procName);
  if (!address && !optional)
    throw rtl::Exception(rtl::Format("Load function %s@%s error: %s", procName,
                                     rtl::ExtractFileName(libName).c_str(),
                                     rtl::LastLibraryError().c_str()));
  return address;
}
