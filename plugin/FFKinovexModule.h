// The plug-in module's start and shutdown. One module object runs the units' initialisations in
// order and, when the module unloads, their finalisations in reverse order. It is compiled into
// FFKinovex.so only; tests and tools that use units without the module call the units' functions
// themselves.
//
// The module object comes to life on the host's first call into the module (getPluginKey, right
// after loading), not from a static constructor of its own: the order of static constructors
// across files is unspecified, and the units' own static state must exist before their
// initialisation fills it. Created after all of them, the module object is also destroyed before
// them at unload. The host's loader thread (its main thread) makes these calls.
#pragma once

#include <string>

// Starts the units on the first call; answers the failure text ("" when they all started).
// Never raises: a unit that fails to start leaves its text here for Initialize to raise.
const std::string& StartModule();
// Starts the units when not yet done; raises rtl::Exception when they failed to start.
void CheckModuleStarted();
