// The plug-in base: see PluginInterfaces.h.
#include "plugin/PluginInterfaces.h"

#include "rtl/Format.h"
#include "rtl/SysUtils.h"
#include "support/SystemHelpers.h"

TCustomPlugin* PluginObject = nullptr;

namespace {

constexpr const char* FILE_DATE_PATTERN = "yyyy.mm.dd";

// Any address inside this module: its file is the plug-in module (or the executable that links
// the plug-in's units directly).
void ModuleAnchor() {}

std::string FileDateOf(const std::string& path) {
  std::optional<rtl::TDateTime> age = rtl::FileAge(path);
  return age ? rtl::FormatDateTime(FILE_DATE_PATTERN, *age) : std::string();
}

}  // namespace

// --- TCustomPlugin ---

TCustomPlugin::TCustomPlugin(IHostApplication* host) {
  HostApplication = rtl::IPtr<IHostApplication>(host);
  FModulePath = rtl::ModulePathOf(reinterpret_cast<const void*>(&ModuleAnchor));
  FPluginFileName = rtl::ExtractFileName(FModulePath);
  FVersion = GetFileVersion(FPluginFileName);
  FFileDate = FileDateOf(FModulePath);
  ServiceRegistry = rtl::As<IServiceRegistry>(HostApplication);
}

TCustomPlugin::~TCustomPlugin() {
  ServiceRegistry = nullptr;
  HostApplication = nullptr;
  if (PluginObject == this) PluginObject = nullptr;
}

rtl::HRESULT TCustomPlugin::QueryInterface(const rtl::TGUID& iid, void** obj) {
  return TNoRefCount::QueryInterface(iid, obj);
}

int32_t TCustomPlugin::_AddRef() { return TNoRefCount::_AddRef(); }

int32_t TCustomPlugin::_Release() { return TNoRefCount::_Release(); }

void TCustomPlugin::OnEvent(uint16_t /*eventId*/) {}

void TCustomPlugin::Start() {}

void TCustomPlugin::Stop() {}

void TCustomPlugin::HostOperation1() {}

void TCustomPlugin::HostOperation2() {}

intptr_t TCustomPlugin::HostQuery() { return 0; }

void TCustomPlugin::GetName(std::string& name) { name = ClassName(); }
