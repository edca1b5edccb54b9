// The media stack of the suites that drive a player component: the run-time layer's log bridge,
// SDL loader and FFmpeg loader started, one TROZorada with the distribution's libraries loaded,
// and those libraries kept mapped to the end of the process. Test's main thread only.
#pragma once

#include <string>

class TROZorada;

// The started stack's component, or nil with *error set when the libraries cannot be loaded.
TROZorada* StartPlayerStack(std::string* error);
// Frees the component and stops the loaders and the log bridge.
void StopPlayerStack(TROZorada* player);
