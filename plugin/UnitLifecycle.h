// Ordered start and shutdown of a module's units. The plug-in's module object (FFKinovexModule)
// runs its unit table through these when the module loads and unloads, on the loader's thread.
#pragma once

#include <string>

// One unit's start and shutdown; either may be empty.
struct TUnitLifecycle {
  const char* Name;
  void (*Initialize)();
  void (*Finalize)();
};

// Runs the initialisations in table order and answers how many units started. When one raises,
// the units already started are finalised in reverse order, the failure text
// ("<unit>: <message>") goes to failure and the answer is 0.
int InitializeUnits(const TUnitLifecycle* units, int count, std::string& failure);
// Runs the finalisations of the first count units in reverse table order. A finalisation that
// raises does not keep the others from running.
void FinalizeUnits(const TUnitLifecycle* units, int count);
