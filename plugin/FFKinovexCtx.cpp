// TFFKinovexContext: see FFKinovexCtx.h.
#include "plugin/FFKinovexCtx.h"

#include "engine/AVLibLocation.h"
#include "engine/MMEngine.h"
#include "plugin/FFKinovexSettingsFrm.h"
#include "rtl/StringList.h"
#include "support/ConfigManager.h"

TMMEngine* MMEngine = nullptr;

namespace {

// Adds (or removes) the plug-in's listener for an event through a freshly obtained dispatcher.
void Listen(IEventListener* listener, uint16_t eventId, bool add) {
  rtl::IPtr<IEventDispatcher> dispatcher = HostEventDispatcher();
  if (!dispatcher) return;
  if (add)
    dispatcher->AddListener(eventId, listener);
  else
    dispatcher->RemoveListener(eventId, listener);
}

}  // namespace

TFFKinovexContext::TFFKinovexContext(IHostApplication* host) : TCustomPlugin(host) {}

TFFKinovexContext::~TFFKinovexContext() {
  if (MMEngine == FEngine.get()) MMEngine = nullptr;
}

rtl::HRESULT TFFKinovexContext::QueryInterface(const rtl::TGUID& iid, void** obj) {
  return TCustomPlugin::QueryInterface(iid, obj);
}

rtl::HRESULT TFFKinovexContext::GetInterface(const rtl::TGUID& iid, void** obj) {
  return rtl::LookupInterface(
      iid, obj,
      {rtl::TInterfaceEntry{rtl::IInterface::IID, static_cast<void*>(AsInterface())},
       KVX_INTERFACE_ENTRY(IPluginInfo)});
}

void TFFKinovexContext::Start() {
  TCustomPlugin::Start();
  Listen(this, EVENT_STORE_SETTINGS, true);
  Listen(this, EVENT_LOAD_SETTINGS, true);
  FEngine = rtl::IPtr<TMMEngine>(new TMMEngine);
  MMEngine = FEngine.get();
  CreateSettingsPage();
  LoadSettings();
  ServiceRegistry->RegisterService(IPluginInfo::IID, AsInterface(), FPluginFileName);
  ServiceRegistry->RegisterService(IMultimediaEngine::IID,
                                   static_cast<IMultimediaEngine*>(FEngine.get()),
                                   kMultimediaEngineName);
}

void TFFKinovexContext::CreateSettingsPage() {
  FForm = std::make_unique<TFFKinovexSettingForm>();
  FForm->Left = 0;
  FForm->Top = 0;
  OnEvent(EVENT_LOAD_SETTINGS);
  rtl::As<ISettingsPages>(HostApplication)->AddPage(kSettingsPagePath, FForm.get());
}

void TFFKinovexContext::Stop() {
  if (FForm) {
    rtl::As<ISettingsPages>(HostApplication)->RemovePage(FForm.get());
    FForm.reset();  // its FormDestroy removes its own listener
  }
  Listen(this, EVENT_STORE_SETTINGS, false);
  Listen(this, EVENT_LOAD_SETTINGS, false);
  ServiceRegistry->UnregisterService(IPluginInfo::IID, FPluginFileName);
  if (FEngine) FEngine->Shutdown();
  MMEngine = nullptr;
  FEngine = nullptr;
  // The engine goes with the last reference, the host's registration.
  ServiceRegistry->UnregisterService(IMultimediaEngine::IID, kMultimediaEngineName);
  TCustomPlugin::Stop();
}

void TFFKinovexContext::OnEvent(uint16_t eventId) {
  TCustomPlugin::OnEvent(eventId);
  if (eventId == EVENT_STORE_SETTINGS)
    SaveSettings();
  else if (eventId == EVENT_LOAD_SETTINGS)
    LoadSettings();
}

void TFFKinovexContext::GetInfo(rtl::TStringList& lines) { lines.Add(FModulePath); }

void TFFKinovexContext::LoadSettings() {
  if (FForm)
    FForm->cbDeinterlace->Checked =
        ConfigStore::ReadBool(csRegistry, kKinovexSection, kDeinterlaceKey, kDeinterlaceDefault);
}

void TFFKinovexContext::SaveSettings() {
  if (FForm)
    ConfigStore::WriteBool(csRegistry, kKinovexSection, kDeinterlaceKey, FForm->cbDeinterlace->Checked);
}
