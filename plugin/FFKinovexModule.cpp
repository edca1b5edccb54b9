// The plug-in module's one module object: see FFKinovexModule.h. Runs on the thread that first
// calls into the module and on the one that unloads it (the host's main thread).
#include "plugin/FFKinovexModule.h"

#include <iterator>
#include <string>

#include "contract/HostReferences.h"
#include "ffruntime/FFLoad.h"
#include "ffruntime/FFLog.h"
#include "ffruntime/SDLLoader.h"
#include "plugin/UnitLifecycle.h"
#include "rtl/Exception.h"
#include "support/ConfigManager.h"

namespace {

void InitializeConfigStore() { InitializeConfigManager(); }

// The units with module state, in start order; shutdown runs backwards. The host references come
// first so that they outlive every other unit's shutdown; the configuration
// store opens before anything reads settings; the log bridge starts before the library loader
// that installs its callback and stops after the loader has unloaded the libraries.
constexpr TUnitLifecycle kUnits[] = {
    {"HostReferences", nullptr, FinalizeHostReferences},
    {"ConfigManager", InitializeConfigStore, FinalizeConfigManager},
    {"FFLog", InitializeFFLog, FinalizeFFLog},
    {"FFLoad", InitializeFFLoad, FinalizeFFLoad},
    {"SDLLoader", InitializeSDLLoader, FinalizeSDLLoader},
};
constexpr int kUnitCount = static_cast<int>(std::size(kUnits));
constexpr const char* kStartFailed = "FFKinovex module start failed: ";

class TFFKinovexModule {
 public:
  TFFKinovexModule() { FStarted = InitializeUnits(kUnits, kUnitCount, FFailure); }
  ~TFFKinovexModule() { FinalizeUnits(kUnits, FStarted); }
  TFFKinovexModule(const TFFKinovexModule&) = delete;
  TFFKinovexModule& operator=(const TFFKinovexModule&) = delete;

  const std::string& Failure() const { return FFailure; }

 private:
  int FStarted = 0;
  std::string FFailure;
};

TFFKinovexModule& Module() {
  static TFFKinovexModule module;
  return module;
}

}  // namespace

const std::string& StartModule() { return Module().Failure(); }

void CheckModuleStarted() {
  if (!StartModule().empty()) throw rtl::Exception(kStartFailed + StartModule());
}
