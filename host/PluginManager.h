// Loads the plug-ins of a folder into the host and takes them down again. A module is kept when
// it exports getPluginKey and Initialize, its key is 3105 and Initialize hands back a plug-in
// object; every other module is skipped with a message saying why. At unload each plug-in is
// stopped, whatever it left with the host is taken back, its object is destroyed and its module
// unloaded, in reverse load order. Runs on the host's main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/HostServices.h"
#include "plugin/PluginInterfaces.h"
#include "rtl/DynLib.h"

constexpr uint16_t kKinovexPluginKey = 3105;
constexpr const char* kPluginFileExtension = ".so";

struct TLoadedPlugin {
  std::string FileName;  // without folder: the owner tag of what it adds to the host
  std::string FilePath;
  uint16_t Key = 0;
  rtl::HMODULE Module = nullptr;
  TCustomPlugin* Object = nullptr;
};

class TPluginManager {
 public:
  // report receives one line per skipped module and per note at unload.
  TPluginManager(THostApplication& host, ILogger& report);
  ~TPluginManager();  // unloads what is still loaded
  TPluginManager(const TPluginManager&) = delete;
  TPluginManager& operator=(const TPluginManager&) = delete;

  // Loads every "*.so" entry of the folder, in name order, and answers how many were kept; an
  // entry that is no regular file is skipped with its kind. A folder that does not exist, is no
  // folder or cannot be read raises rtl::Exception saying which.
  int LoadFolder(const std::string& folder);
  // Loads one module; answers false (and reports why) when it is skipped.
  bool LoadPlugin(const std::string& path);
  void UnloadAll();

  const std::vector<TLoadedPlugin>& Plugins() const { return FPlugins; }
  int SkippedCount() const { return FSkipped; }

 private:
  bool IsLoaded(rtl::HMODULE module) const;
  bool Skip(const std::string& path, const std::string& reason, rtl::HMODULE module);
  void TakeBackLeftovers(const std::string& owner);
  void Unload(TLoadedPlugin& plugin);

  THostApplication& FHost;
  ILogger& FReport;
  std::vector<TLoadedPlugin> FPlugins;
  int FSkipped = 0;
};

// The "*.so" files of a folder, sorted by name; raises rtl::Exception when it does not exist.
std::vector<std::string> PluginFilesIn(const std::string& folder);
