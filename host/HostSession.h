// One run of kinovex-host: the host's services (root, registry, dispatcher, pages, logger,
// language service) set up from the options, the plug-ins loaded into them, and the main-thread
// servicing that plug-in threads rely on (Synchronize requests and the window-message pump).
// Lives on the main thread; shutting down unloads the plug-ins before the services go.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/HostLogger.h"
#include "host/HostServices.h"
#include "host/LanguageService.h"
#include "host/PluginManager.h"

// The name under which the host registers its own logger and language service.
constexpr const char* kHostServiceName = "kinovex-host";

struct THostOptions {
  std::string PluginsDir;      // empty: DefaultPluginsDir()
  std::string LogFile;         // empty: stderr only
  std::string LanguageFile;    // empty: the built-in captions only
  std::string DateTimeFormat;  // empty: the host's default pattern
  int32_t ConsoleLogLevel = kDefaultConsoleLevel;
};

// "plugins" beside the running executable (the build tree's layout) when it is there, otherwise
// an installed tree's lib/kinovex/plugins next to the executable's bin folder; "plugins" beside
// the executable when neither exists, so that the failure names the usual place.
std::string DefaultPluginsDir();

// While it lives, Ctrl+C (SIGINT) and SIGTERM ask the running command to stop instead of ending
// the process, so that it can stop the plug-ins and unload them cleanly.
class TStopSignals {
 public:
  TStopSignals();
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;
  static bool Requested();
};

class THostSession {
 public:
  // Raises rtl::Exception when the log file or the language file cannot be used.
  explicit THostSession(const THostOptions& options);
  ~THostSession();
  THostSession(const THostSession&) = delete;
  THostSession& operator=(const THostSession&) = delete;

  // Loads the plug-ins of the folder the options name; answers how many were kept. A folder
  // that does not exist raises rtl::Exception.
  int LoadPlugins();
  const std::string& PluginsDir() const { return FPluginsDir; }

  // Runs what plug-in threads queued for the main thread, waiting up to timeoutMs for work, and
  // pumps the window messages.
  void ServiceMainThread(int timeoutMs);
  // Services the main thread in short slices until done() answers true.
  void RunUntil(const std::function<bool()>& done);

  THostApplication& Host() { return *FHost; }
  TPluginManager& Plugins() { return *FPlugins; }
  THostLogger& Logger() { return *FLogger; }
  TLanguageService& Language() { return *FLanguage; }

 private:
  std::string FPluginsDir;
  rtl::IPtr<THostLogger> FLogger;
  rtl::IPtr<TLanguageService> FLanguage;
  rtl::IPtr<THostApplication> FHost;
  std::unique_ptr<TPluginManager> FPlugins;
};
