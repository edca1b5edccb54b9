// TFFKinovexContext: the concrete plug-in object that Initialize creates and the host keeps
// until it unloads the plug-in. Start puts the plug-in into the host: it listens to the host's
// settings events (1319 store, 1323 load), creates the multimedia engine and the settings page,
// and registers its information service (IPluginInfo, under the module's file name) and the
// engine (IMultimediaEngine, "FFKinovex"); Stop takes all of that back in reverse order. Between
// the two it moves "Deinterlace" between the registry store and the page's check box. Runs on
// the host's main thread; none of its interfaces is reference-counted.
#pragma once

#include <memory>
#include <string>

#include "plugin/PluginInterfaces.h"
#include "rtl/Interfaces.h"

class TFFKinovexSettingForm;
class TMMEngine;

// The path of the settings page in the host's settings tree.
inline constexpr const char* kSettingsPagePath = "_Devices\\_Kinovex\\_FFKinovex";

class TFFKinovexContext : public TCustomPlugin, public IPluginInfo {
 public:
  explicit TFFKinovexContext(IHostApplication* host);
  ~TFFKinovexContext() override;

  // Every inherited IInterface part answers through the one interface table.
  rtl::HRESULT QueryInterface(const rtl::TGUID& iid, void** obj) override;
  int32_t _AddRef() override { return TCustomPlugin::_AddRef(); }
  int32_t _Release() override { return TCustomPlugin::_Release(); }

  void OnEvent(uint16_t eventId) override;  // 1319: SaveSettings; 1323: LoadSettings
  void Start() override;
  void Stop() override;

  // IPluginInfo: appends one line, the module's full path.
  void GetInfo(rtl::TStringList& lines) override;

  void CreateSettingsPage();
  void LoadSettings();  // the page's check box from "Deinterlace" (default true)
  void SaveSettings();  // the check box's state to "Deinterlace"

  std::unique_ptr<TFFKinovexSettingForm> FForm;
  rtl::IPtr<TMMEngine> FEngine;  // also shared with the host through its registration

 protected:
  rtl::HRESULT GetInterface(const rtl::TGUID& iid, void** obj) override;

 private:
  rtl::IInterface* AsInterface() { return static_cast<TNoRefCount*>(this); }
};

// The engine of the started plug-in (nil before Start and after Stop).
extern TMMEngine* gMMEngine;
