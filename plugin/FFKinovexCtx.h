// TFFKinovexContext: the concrete plug-in object that Initialize creates and the host keeps
// until it unloads the plug-in. For now it has the plug-in base's behaviour; its GetName answers
// "TFFKinovexContext". Runs on the host's main thread.
#pragma once

#include "plugin/PluginInterfaces.h"

class TFFKinovexContext : public TCustomPlugin {
 public:
  explicit TFFKinovexContext(IHostApplication* host);
  ~TFFKinovexContext() override;
};
