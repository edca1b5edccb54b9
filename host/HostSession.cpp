// One run of kinovex-host: see HostSession.h.
#include "host/HostSession.h"

#include <csignal>

#include "rtl/SysUtils.h"
#include "rtl/Thread.h"

// KVX_INSTALLED_PLUGINS_DIR: the plug-in folder of an installed host, relative to the folder
// above the executable's (<prefix>/bin/kinovex-host loads <prefix>/lib/kinovex/plugins). The
// install rules (cmake/KvxInstall.cmake) define it with the folder they install the plug-in to.
#ifndef KVX_INSTALLED_PLUGINS_DIR
#error "KVX_INSTALLED_PLUGINS_DIR is defined by cmake/KvxInstall.cmake"
#endif

namespace {
// Builds the host's services, registers the logger and the language service where plug-ins can
// find them, and loads the plug-ins. The destructor lets the plug-ins go first, since they may
// still use those services. A signal handler sets a flag that the main thread reads through
// TStopSignals.
constexpr const char* kPluginsFolder = "plugins";
constexpr int kServiceSliceMs = 100;
// A signal handler may portably write just this kind of variable, so the handler sets it and does
// nothing more.
volatile std::sig_atomic_t gStopRequested = 0;
void RequestStop(int) { gStopRequested = 1; }

}  // namespace

TStopSignals::TStopSignals() {
  // Cleared before the handlers are installed, so a stop asked of an earlier command does not end
  // this one.
  gStopRequested = 0;
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
}

TStopSignals::~TStopSignals() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

bool TStopSignals::Requested() { return gStopRequested != 0; }

std::string DefaultPluginsDir() {
  const std::string exeDir = rtl::ExtractFilePath(rtl::ExecutablePath());
  const std::string beside = exeDir + kPluginsFolder;
  if (rtl::DirectoryExists(beside)) return beside;
  // For /opt/k/bin/kinovex-host, exeDir is /opt/k/bin/; dropping the slash and taking the path
  // again gives /opt/k/, to which the installed folder is added.
  const std::string installed =
      rtl::ExtractFilePath(rtl::ExcludeTrailingPathDelimiter(exeDir)) + KVX_INSTALLED_PLUGINS_DIR;
  return rtl::DirectoryExists(installed) ? installed : beside;
}

THostSession::THostSession(const THostOptions& options)
    : FPluginsDir(options.PluginsDir.empty() ? DefaultPluginsDir() : options.PluginsDir),
      FLogger(new THostLogger(options.ConsoleLogLevel)),
      FLanguage(new TLanguageService),
      FHost(new THostApplication) {
  if (!options.LogFile.empty()) FLogger->OpenFile(options.LogFile);
  if (!options.LanguageFile.empty()) FLanguage->LoadFile(options.LanguageFile);
  if (!options.DateTimeFormat.empty()) FHost->SetDateTimeFormat(options.DateTimeFormat);
  FHost->Registry().RegisterService(ILogger::IID, static_cast<ILogger*>(FLogger.get()),
                                    kHostServiceName);
  FHost->Registry().RegisterService(
      ILanguageService::IID, static_cast<ILanguageService*>(FLanguage.get()), kHostServiceName);
  FPlugins = std::make_unique<TPluginManager>(*FHost, *FLogger);
}

THostSession::~THostSession() {
  FPlugins.reset();
  // The registry still holds the services registered in the constructor; clearing it lets them go.
  FHost->Registry().Clear();
}

int THostSession::LoadPlugins() {
  const int kept = FPlugins->LoadFolder(FPluginsDir);
  // Runs at once, without waiting, what the plug-ins queued for the main thread while loading.
  ServiceMainThread(0);
  return kept;
}

void THostSession::ServiceMainThread(int timeoutMs) {
  rtl::CheckSynchronize(timeoutMs);
  rtl::RunPumpHook();
}

void THostSession::RunUntil(const std::function<bool()>& done) {
  while (!done()) ServiceMainThread(kServiceSliceMs);
}
