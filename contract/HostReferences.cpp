// The module's references to the host: see HostReferences.h.
#include "contract/HostReferences.h"

rtl::IPtr<IHostApplication> gHostApplication;
rtl::IPtr<IServiceRegistry> gServiceRegistry;

void FinalizeHostReferences() {
  gServiceRegistry = nullptr;
  gHostApplication = nullptr;
}
