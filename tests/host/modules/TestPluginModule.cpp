// A well-behaved test plug-in built on the plug-in base: Start listens to events 1319 and 1323
// and registers its IPluginInfo under its file name; Stop takes both back. GetInfo reports the
// module path and the events received so far.
#include <cstdint>
#include <string>

#include "plugin/PluginInterfaces.h"
#include "rtl/StringList.h"

namespace {

constexpr uint16_t PLUGIN_KEY = 3105;
constexpr uint16_t LISTENED_EVENTS[] = {EVENT_STORE_SETTINGS, EVENT_LOAD_SETTINGS};

class TTestPlugin : public TCustomPlugin, public IPluginInfo {
 public:
  using TCustomPlugin::TCustomPlugin;

  rtl::HRESULT QueryInterface(const rtl::TGUID& iid, void** obj) override {
    return TCustomPlugin::QueryInterface(iid, obj);
  }
  int32_t _AddRef() override { return TCustomPlugin::_AddRef(); }
  int32_t _Release() override { return TCustomPlugin::_Release(); }

  void Start() override {
    for (uint16_t id : LISTENED_EVENTS) Dispatcher()->AddListener(id, this);
    ServiceRegistry->RegisterService(IPluginInfo::IID, static_cast<TNoRefCount*>(this),
                                     FPluginFileName);
  }
  void Stop() override {
    ServiceRegistry->UnregisterService(IPluginInfo::IID, FPluginFileName);
    for (uint16_t id : LISTENED_EVENTS) Dispatcher()->RemoveListener(id, this);
  }
  void OnEvent(uint16_t eventId) override { events_ += " " + std::to_string(eventId); }

  void GetInfo(rtl::TStringList& lines) override {
    lines.Add(FModulePath);
    lines.Add("events:" + events_);
  }

 protected:
  rtl::HRESULT GetInterface(const rtl::TGUID& iid, void** obj) override {
    return rtl::LookupInterface(
        iid, obj,
        {rtl::TInterfaceEntry{rtl::IInterface::IID,
                              static_cast<rtl::IInterface*>(static_cast<TNoRefCount*>(this))},
         KVX_INTERFACE_ENTRY(IPluginInfo)});
  }

 private:
  static rtl::IPtr<IEventDispatcher> Dispatcher() {
    rtl::IPtr<IEventDispatcher> dispatcher;
    HostApplication->GetEventDispatcher(dispatcher);
    return dispatcher;
  }

  std::string events_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) uint16_t getPluginKey() { return PLUGIN_KEY; }

extern "C" __attribute__((visibility("default"))) TCustomPlugin* Initialize(IHostApplication* host) {
  PluginObject = new TTestPlugin(host);
  PluginObject->Start();
  return PluginObject;
}

// The module's shutdown: release the host references still held.
namespace {
struct TModuleShutdown {
  ~TModuleShutdown() { FinalizeHostReferences(); }
} ModuleShutdown;
}  // namespace
