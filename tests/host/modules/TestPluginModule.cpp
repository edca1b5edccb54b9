// A well-behaved test plug-in built on the plug-in base: Start listens to events 1319 and 1323,
// registers its IPluginInfo under its file name and adds a settings page (a label, a grid and
// the check box "cbOption"); Stop takes all of it back. GetInfo reports the module path and the
// events received so far, each 1319 with the check box's state.
#include <cstdint>
#include <string>

#include <memory>

#include "plugin/PluginInterfaces.h"
#include "rtl/Forms.h"
#include "rtl/StringList.h"

namespace {

constexpr uint16_t kPluginKey = 3105;
constexpr uint16_t kListenedEvents[] = {kEventStoreSettings, kEventLoadSettings};
constexpr const char* kPagePath = "_Test\\_Page";

std::unique_ptr<rtl::TForm> MakePage() {
  auto page = std::make_unique<rtl::TForm>("TestPage");
  page->Caption = L"Test page";
  page->CreateComponent<rtl::TLabel>("lblTitle")->Caption = L"Title";
  auto* grid = page->CreateComponent<rtl::TStringGrid>("gdItems");
  grid->SetColCount(2);
  grid->SetRowCount(2);
  grid->Cells(0, 0) = L"first";
  grid->Cells(1, 0) = L"1";
  page->CreateComponent<rtl::TCheckBox>("cbOption")->Caption = L"Option";
  return page;
}

class TTestPlugin : public TCustomPlugin, public IPluginInfo {
 public:
  using TCustomPlugin::TCustomPlugin;

  rtl::HRESULT QueryInterface(const rtl::TGUID& iid, void** obj) override {
    return TCustomPlugin::QueryInterface(iid, obj);
  }
  int32_t _AddRef() override { return TCustomPlugin::_AddRef(); }
  int32_t _Release() override { return TCustomPlugin::_Release(); }

  void Start() override {
    for (uint16_t id : kListenedEvents) Dispatcher()->AddListener(id, this);
    gServiceRegistry->RegisterService(IPluginInfo::IID, static_cast<TNoRefCount*>(this),
                                      FPluginFileName);
    FPage = MakePage();
    rtl::As<ISettingsPages>(gHostApplication)->AddPage(kPagePath, FPage.get());
  }
  void Stop() override {
    rtl::As<ISettingsPages>(gHostApplication)->RemovePage(FPage.get());
    FPage.reset();
    gServiceRegistry->UnregisterService(IPluginInfo::IID, FPluginFileName);
    for (uint16_t id : kListenedEvents) Dispatcher()->RemoveListener(id, this);
  }
  void OnEvent(uint16_t eventId) override {
    // GCC 12 at -O3 reports an overlapping copy in the string insert that operator+ inlines: a
    // false positive (GCC bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    FEvents += " " + std::to_string(eventId);
#pragma GCC diagnostic pop
    if (eventId == kEventStoreSettings && FPage)
      FEvents += static_cast<rtl::TCheckBox*>(FPage->FindComponent("cbOption"))->Checked ? "(on)"
                                                                                         : "(off)";
  }

  void GetInfo(rtl::TStringList& lines) override {
    lines.Add(FModulePath);
    lines.Add("events:" + FEvents);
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
    gHostApplication->GetEventDispatcher(dispatcher);
    return dispatcher;
  }

  std::string FEvents;
  std::unique_ptr<rtl::TForm> FPage;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) uint16_t getPluginKey() { return kPluginKey; }

extern "C" __attribute__((visibility("default"))) TCustomPlugin* Initialize(
    IHostApplication* host) {
  gPluginObject = new TTestPlugin(host);
  gPluginObject->Start();
  return gPluginObject;
}

// The module's shutdown: release the host references still held.
namespace {
struct TModuleShutdown {
  ~TModuleShutdown() { FinalizeHostReferences(); }
} ModuleShutdown;
}  // namespace
