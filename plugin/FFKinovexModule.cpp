// The plug-in module's one module object: see FFKinovexModule.h. Runs on the thread that loads
// or unloads the module (the host's main thread).
#include "plugin/FFKinovexModule.h"

#include <iterator>
#include <string>

#include "plugin/PluginInterfaces.h"
#include "plugin/UnitLifecycle.h"
#include "rtl/Exception.h"

namespace {

// The units with module state, in start order; shutdown runs backwards. The plug-in base comes
// first so that the host references outlive every other unit's shutdown.
constexpr TUnitLifecycle UNITS[] = {
    {"PluginInterfaces", nullptr, FinalizePluginInterfaces},
};
constexpr int UNIT_COUNT = static_cast<int>(std::size(UNITS));
constexpr const char* START_FAILED = "FFKinovex module start failed: ";

class TFFKinovexModule {
 public:
  TFFKinovexModule() { started_ = InitializeUnits(UNITS, UNIT_COUNT, failure_); }
  ~TFFKinovexModule() { FinalizeUnits(UNITS, started_); }
  TFFKinovexModule(const TFFKinovexModule&) = delete;
  TFFKinovexModule& operator=(const TFFKinovexModule&) = delete;

  const std::string& Failure() const { return failure_; }

 private:
  int started_ = 0;
  std::string failure_;
};

TFFKinovexModule Module;

}  // namespace

void CheckModuleStarted() {
  if (!Module.Failure().empty()) throw rtl::Exception(START_FAILED + Module.Failure());
}
