// The plug-in module's references to its host: the root interface handed to Initialize and the
// host's service registry, both counted. The plug-in base sets them when the plug-in object is
// made and clears them when it is destroyed; the module object releases them again, if still
// held, when the module unloads. Every room that asks the host for a service (the logging
// facade, the engine, the shell) reads gServiceRegistry from here. Written and read on the host's
// main thread only.
#pragma once

#include "contract/HostInterfaces.h"
#include "rtl/Interfaces.h"

extern rtl::IPtr<IHostApplication> gHostApplication;
extern rtl::IPtr<IServiceRegistry> gServiceRegistry;

// The host's live event dispatcher, asked for anew at each use; nil without a host.
rtl::IPtr<IEventDispatcher> HostEventDispatcher();

// Unit shutdown, run by the module object at unload: releases the host references still held.
void FinalizeHostReferences();
