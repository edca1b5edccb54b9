// The module's references to the host: see HostReferences.h.
#include "contract/HostReferences.h"

rtl::IPtr<IHostApplication> HostApplication;
rtl::IPtr<IServiceRegistry> ServiceRegistry;

rtl::IPtr<IEventDispatcher> HostEventDispatcher() {
  rtl::IPtr<IEventDispatcher> dispatcher;
  if (HostApplication) HostApplication->GetEventDispatcher(dispatcher);
  return dispatcher;
}

void FinalizeHostReferences() {
  ServiceRegistry = nullptr;
  HostApplication = nullptr;
}
