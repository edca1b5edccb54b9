// A test plug-in whose Initialize registers a service and then fails: the host must report the
// message, take the service back and skip the module.
#include <cstdint>

#include "contract/HostInterfaces.h"
#include "rtl/Exception.h"

constexpr uint16_t kPluginKey = 3105;

namespace {
// A service object without counting, alive as long as the module.
struct TStaticService : rtl::IInterface {
  rtl::HRESULT QueryInterface(const rtl::TGUID& iid, void** obj) override {
    return rtl::LookupInterface(iid, obj, {rtl::TInterfaceEntry{IInterface::IID, this}});
  }
  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }
} Service;
}  // namespace

extern "C" __attribute__((visibility("default"))) uint16_t getPluginKey() { return kPluginKey; }

extern "C" __attribute__((visibility("default"))) void* Initialize(IHostApplication* host) {
  rtl::IPtr<IServiceRegistry> registry = rtl::As<IServiceRegistry>(host);
  registry->RegisterService(IPluginInfo::IID, &Service, "FailingPlugin.so");
  throw rtl::Exception("the test plug-in refuses to start");
}
