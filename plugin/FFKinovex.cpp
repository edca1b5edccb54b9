// The plug-in module's two entry points, the only symbols it exports. The host calls
// getPluginKey to recognise the plug-in and Initialize once, on its main thread, after loading
// the module. Nothing here catches: a failure while constructing or starting the plug-in object
// reaches the host as the run-time layer's exception.
#include <cstdint>

#include "plugin/FFKinovexCtx.h"
#include "plugin/FFKinovexModule.h"
#include "plugin/PluginInterfaces.h"

namespace {
constexpr uint16_t kPluginKey = 3105;
}

extern "C" __attribute__((visibility("default"))) uint16_t getPluginKey() {
  StartModule();
  return kPluginKey;
}

extern "C" __attribute__((visibility("default"))) TCustomPlugin* Initialize(
    IHostApplication* host) {
  CheckModuleStarted();
  const rtl::IPtr<IHostApplication> hostReference(host);  // held for the duration of the call
  gPluginObject = new TFFKinovexContext(hostReference.get());
  gPluginObject->Start();
  return gPluginObject;
}
