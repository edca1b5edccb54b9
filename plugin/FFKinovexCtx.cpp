// TFFKinovexContext: see FFKinovexCtx.h.
#include "plugin/FFKinovexCtx.h"

#include "engine/AVLibLocation.h"
#include "engine/MMEngine.h"
#include "plugin/FFKinovexSettingsFrm.h"
#include "rtl/StringList.h"
#include "support/ConfigManager.h"

// Connects the multimedia engine and its settings page to the host. Starting adds the event
// listeners, creates the engine, builds the page and then registers the services; stopping takes
// these apart again, with the engine's registration last. The deinterlace setting travels between
// the registry and the page's check box when the host's load and store events arrive. This global
// is a plain pointer without a reference of its own, so it has to be cleared when the context lets
// go of the engine.
TMMEngine* gMMEngine = nullptr;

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
  // Compared first, so that a global pointing to another context's engine is left alone.
  if (gMMEngine == FEngine.get()) gMMEngine = nullptr;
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

// The engine exists and the global is set before the services are registered, so whoever looks
// them up finds a working object.
void TFFKinovexContext::Start() {
  TCustomPlugin::Start();
  Listen(this, kEventStoreSettings, true);
  Listen(this, kEventLoadSettings, true);
  FEngine = rtl::IPtr<TMMEngine>(new TMMEngine);
  gMMEngine = FEngine.get();
  CreateSettingsPage();
  LoadSettings();
  gServiceRegistry->RegisterService(IPluginInfo::IID, AsInterface(), FPluginFileName);
  gServiceRegistry->RegisterService(IMultimediaEngine::IID,
                                    static_cast<IMultimediaEngine*>(FEngine.get()),
                                    kMultimediaEngineName);
}

void TFFKinovexContext::CreateSettingsPage() {
  FForm = std::make_unique<TFFKinovexSettingForm>();
  FForm->Left = 0;
  FForm->Top = 0;
  // Runs the same path as the host's load event. FForm is already set, so the check box has its
  // stored value before the page is added to the host.
  OnEvent(kEventLoadSettings);
  rtl::As<ISettingsPages>(gHostApplication)->AddPage(kSettingsPagePath, FForm.get());
}

// The page leaves the host before its form is destroyed, so the host does not keep a dead form.
// The engine is shut down while the registration still holds a reference to it.
void TFFKinovexContext::Stop() {
  if (FForm) {
    rtl::As<ISettingsPages>(gHostApplication)->RemovePage(FForm.get());
    FForm.reset();  // its FormDestroy removes its own listener
  }
  Listen(this, kEventStoreSettings, false);
  Listen(this, kEventLoadSettings, false);
  gServiceRegistry->UnregisterService(IPluginInfo::IID, FPluginFileName);
  if (FEngine) FEngine->Shutdown();
  gMMEngine = nullptr;
  FEngine = nullptr;
  // The engine goes with the last reference, the host's registration.
  gServiceRegistry->UnregisterService(IMultimediaEngine::IID, kMultimediaEngineName);
  TCustomPlugin::Stop();
}

// The base class sees each event first; other events than the two settings ones end there.
void TFFKinovexContext::OnEvent(uint16_t eventId) {
  TCustomPlugin::OnEvent(eventId);
  if (eventId == kEventStoreSettings)
    SaveSettings();
  else if (eventId == kEventLoadSettings)
    LoadSettings();
}

void TFFKinovexContext::GetInfo(rtl::TStringList& lines) { lines.Add(FModulePath); }

void TFFKinovexContext::LoadSettings() {
  // The check box is the place the value is loaded into, so without a form there is nothing to do.
  if (FForm)
    FForm->cbDeinterlace->Checked =
        ConfigStore::ReadBool(csRegistry, kKinovexSection, kDeinterlaceKey, kDeinterlaceDefault);
}

void TFFKinovexContext::SaveSettings() {
  // After Stop has released the form, a store event leaves the registry value unchanged.
  if (FForm)
    ConfigStore::WriteBool(csRegistry, kKinovexSection, kDeinterlaceKey,
                           FForm->cbDeinterlace->Checked);
}
