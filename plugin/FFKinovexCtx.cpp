// TFFKinovexContext: see FFKinovexCtx.h.
#include "plugin/FFKinovexCtx.h"

TFFKinovexContext::TFFKinovexContext(IHostApplication* host) : TCustomPlugin(host) {}

TFFKinovexContext::~TFFKinovexContext() = default;
