// The module's references to the host: see HostReferences.h.
#include "contract/HostReferences.h"

rtl::IPtr<IHostApplication> HostApplication;
rtl::IPtr<IServiceRegistry> ServiceRegistry;

void FinalizeHostReferences() {
  ServiceRegistry = nullptr;
  HostApplication = nullptr;
}
