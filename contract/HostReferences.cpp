// The module's references to the host: see HostReferences.h.
#include "contract/HostReferences.h"

// Both references start nil and are counted; the dispatcher is fetched on each call and never kept
// here, and the registry is released before the application.
rtl::IPtr<IHostApplication> gHostApplication;
rtl::IPtr<IServiceRegistry> gServiceRegistry;

rtl::IPtr<IEventDispatcher> HostEventDispatcher() {
  rtl::IPtr<IEventDispatcher> dispatcher;
  if (gHostApplication) gHostApplication->GetEventDispatcher(dispatcher);
  return dispatcher;
}

void FinalizeHostReferences() {
  gServiceRegistry = nullptr;
  gHostApplication = nullptr;
}
