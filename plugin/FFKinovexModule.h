// The plug-in module's start and shutdown. One module object, compiled into FFKinovex.so only,
// runs the units' initialisations in order when the module loads and their finalisations in
// reverse order when it unloads. Tests and tools that use units without the module call the
// units' functions themselves.
//
// Unit state must not depend on the order of static constructors across files: a unit keeps
// its state constant-initialised and sets it up in its Initialize function.
#pragma once

// Raises rtl::Exception with the failure text when a unit failed to start at load (a failure
// cannot leave a static constructor without ending the host); Initialize calls it first.
void CheckModuleStarted();
