// One run of kinovex-host: see HostSession.h.
#include "host/HostSession.h"

#include "rtl/SysUtils.h"
#include "rtl/Thread.h"

// KVX_INSTALLED_PLUGINS_DIR: the plug-in folder of an installed host, relative to the folder
// above the executable's (<prefix>/bin/kinovex-host loads <prefix>/lib/kinovex/plugins). The
// install rules (cmake/KvxInstall.cmake) define it with the folder they install the plug-in to.
#ifndef KVX_INSTALLED_PLUGINS_DIR
#error "KVX_INSTALLED_PLUGINS_DIR is defined by cmake/KvxInstall.cmake"
#endif

namespace {
constexpr const char* PLUGINS_FOLDER = "plugins";
constexpr int SERVICE_SLICE_MS = 100;
}  // namespace

std::string DefaultPluginsDir() {
  const std::string exeDir = rtl::ExtractFilePath(rtl::ExecutablePath());
  const std::string beside = exeDir + PLUGINS_FOLDER;
  if (rtl::DirectoryExists(beside)) return beside;
  const std::string installed =
      rtl::ExtractFilePath(rtl::ExcludeTrailingPathDelimiter(exeDir)) + KVX_INSTALLED_PLUGINS_DIR;
  return rtl::DirectoryExists(installed) ? installed : beside;
}

THostSession::THostSession(const THostOptions& options)
    : pluginsDir_(options.PluginsDir.empty() ? DefaultPluginsDir() : options.PluginsDir),
      logger_(new THostLogger(options.ConsoleLogLevel)),
      language_(new TLanguageService),
      host_(new THostApplication) {
  if (!options.LogFile.empty()) logger_->OpenFile(options.LogFile);
  if (!options.LanguageFile.empty()) language_->LoadFile(options.LanguageFile);
  if (!options.DateTimeFormat.empty()) host_->SetDateTimeFormat(options.DateTimeFormat);
  host_->Registry().RegisterService(ILogger::IID, static_cast<ILogger*>(logger_.get()),
                                    HOST_SERVICE_NAME);
  host_->Registry().RegisterService(ILanguageService::IID,
                                    static_cast<ILanguageService*>(language_.get()),
                                    HOST_SERVICE_NAME);
  plugins_ = std::make_unique<TPluginManager>(*host_, *logger_);
}

THostSession::~THostSession() {
  plugins_.reset();
  host_->Registry().Clear();
}

int THostSession::LoadPlugins() {
  const int kept = plugins_->LoadFolder(pluginsDir_);
  ServiceMainThread(0);
  return kept;
}

void THostSession::ServiceMainThread(int timeoutMs) {
  rtl::CheckSynchronize(timeoutMs);
  rtl::RunPumpHook();
}

void THostSession::RunUntil(const std::function<bool()>& done) {
  while (!done()) ServiceMainThread(SERVICE_SLICE_MS);
}
