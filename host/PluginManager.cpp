// The host's plug-in loading: see PluginManager.h.
#include "host/PluginManager.h"

#include <algorithm>
#include <exception>

#include "host/HostLogger.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

namespace {

using TGetPluginKeyProc = uint16_t (*)();
using TInitializeProc = TCustomPlugin* (*)(IHostApplication*);

// Both names are looked up exactly as spelled here, so a module has to export them without C++
// name mangling to be accepted.
constexpr const char* kGetPluginKey = "getPluginKey";
constexpr const char* kInitialize = "Initialize";

// The comparison is exact, case included: "a.so" passes and "a.SO" does not.
bool HasPluginExtension(const std::string& name) {
  return rtl::ExtractFileExt(name) == kPluginFileExtension;
}

}  // namespace

std::vector<std::string> PluginFilesIn(const std::string& folder) {
  // Asked before listing, so that an unusable folder raises an error instead of looking like one
  // without plug-ins.
  const std::string problem = rtl::FolderProblem(folder);
  if (!problem.empty())
    throw rtl::Exception(rtl::Format("Plug-in folder \"%s\" %s", folder.c_str(), problem.c_str()));
  std::vector<std::string> files;
  for (const rtl::TDirEntry& entry : rtl::ListDirectory(folder))
    if (entry.Name != "." && entry.Name != ".." && HasPluginExtension(entry.Name))
      files.push_back(rtl::IncludeTrailingPathDelimiter(folder) + entry.Name);
  // The paths share one folder prefix, so this orders them by name, byte by byte ("B.so" before
  // "a.so"). It fixes the load order, and through it the unload order, whatever order the
  // directory lists its entries in.
  std::sort(files.begin(), files.end());
  return files;
}

TPluginManager::TPluginManager(THostApplication& host, ILogger& report)
    : FHost(host), FReport(report) {}

TPluginManager::~TPluginManager() { UnloadAll(); }

int TPluginManager::LoadFolder(const std::string& folder) {
  int kept = 0;
  for (const std::string& path : PluginFilesIn(folder))
    if (LoadPlugin(path)) ++kept;
  return kept;
}

bool TPluginManager::LoadPlugin(const std::string& path) {
  // A directory is no module, and loading a FIFO or device would block the host.
  const std::string kind = rtl::NotRegularFileReason(path);
  if (!kind.empty()) return Skip(path, kind, nullptr);
  rtl::HMODULE module = rtl::LoadLibrary(path);
  if (!module) return Skip(path, "cannot be loaded: " + rtl::LastLibraryError(), nullptr);
  if (IsLoaded(module))  // the same file again, e.g. through a link: one plug-in object only
    return Skip(path, "is loaded already", module);
  auto getPluginKey =
      reinterpret_cast<TGetPluginKeyProc>(rtl::GetProcAddress(module, kGetPluginKey));
  auto initialize = reinterpret_cast<TInitializeProc>(rtl::GetProcAddress(module, kInitialize));
  // Both entry points must be there before either is called; from here on a refusal passes the
  // module to Skip, which frees it.
  if (!getPluginKey || !initialize)
    return Skip(path, "is not a plug-in (it lacks the getPluginKey or Initialize entry point)",
                module);
  const uint16_t key = getPluginKey();
  if (key != kKinovexPluginKey)
    return Skip(
        path, rtl::Format("has plug-in key %u, not %u", unsigned{key}, unsigned{kKinovexPluginKey}),
        module);

  TLoadedPlugin plugin{rtl::ExtractFileName(path), path, key, module, nullptr};
  // The failure text is taken inside the handler and the module freed after it: the exception
  // object may belong to the module's code.
  std::string failure;
  try {
    // The scope ends with the try block, so only what is registered during Initialize gets this
    // plug-in's file name as its owner.
    TOwnerScope scope(FHost, plugin.FileName);
    plugin.Object = initialize(&FHost);
    if (!plugin.Object) failure = "Initialize answered no plug-in object";
  } catch (...) {
    failure = ExceptionText(std::current_exception());
  }
  if (!failure.empty()) {
    // Must come before Skip, which frees the module: objects registered before the failure may
    // have their code in it.
    TakeBackLeftovers(plugin.FileName);
    return Skip(path, "failed to initialize: " + failure, module);
  }
  FPlugins.push_back(plugin);
  return true;
}

// Compares module handles, not paths, so a second path to a loaded file is recognised when the
// loader answers the same handle.
bool TPluginManager::IsLoaded(rtl::HMODULE module) const {
  return std::any_of(FPlugins.begin(), FPlugins.end(),
                     [&](const TLoadedPlugin& plugin) { return plugin.Module == module; });
}

// The common way out for a refused module: frees it if it was loaded, counts it and answers false
// for LoadPlugin to return. The reason has to continue the words "it ...", as in "it has plug-in
// key 3104, not 3105".
bool TPluginManager::Skip(const std::string& path, const std::string& reason, rtl::HMODULE module) {
  if (module) rtl::FreeLibrary(module);
  ++FSkipped;
  FReport.Log(rtl::Format("Skipped plug-in %s: it %s", path.c_str(), reason.c_str()),
              kLogLevelWarning);
  return false;
}

void TPluginManager::TakeBackLeftovers(const std::string& owner) {
  for (const std::string& note : FHost.RemoveOwnedBy(owner))
    FReport.Log(rtl::Format("Plug-in %s: %s; taken back", owner.c_str(), note.c_str()),
                kLogLevelWarning);
}

void TPluginManager::UnloadAll() {
  // Takes the last loaded first. The entry is popped only after Unload returns, because Unload
  // works on it by reference; a second call finds the list empty and does nothing.
  while (!FPlugins.empty()) {
    Unload(FPlugins.back());
    FPlugins.pop_back();
  }
}

void TPluginManager::Unload(TLoadedPlugin& plugin) {
  TOwnerScope scope(FHost, plugin.FileName);
  std::string failure;
  try {
    // An exception from Stop is only noted, so the take-back, the destruction and the unloading
    // below still happen.
    plugin.Object->Stop();
  } catch (...) {
    failure = ExceptionText(std::current_exception());
  }
  if (!failure.empty())
    FReport.Log(
        rtl::Format("Plug-in %s: Stop failed: %s", plugin.FileName.c_str(), failure.c_str()),
        kLogLevelFailure);
  TakeBackLeftovers(plugin.FileName);
  // The object's destructor is code of the module, so the object has to go before FreeLibrary, and
  // after the host has dropped what the plug-in registered.
  delete plugin.Object;
  plugin.Object = nullptr;
  rtl::FreeLibrary(plugin.Module);
  plugin.Module = nullptr;
}
