// The plug-in base: see PluginInterfaces.h.
#include "plugin/PluginInterfaces.h"

#include "rtl/Format.h"
#include "rtl/SysUtils.h"
#include "support/SystemHelpers.h"

// Sets up the state shared by the plug-in's units: the constructor stores the host reference,
// describes the module file and obtains the service registry from the host. The destructor undoes
// this. The virtual operations are empty defaults, so a derived class can call them and add its
// own work.
TCustomPlugin* gPluginObject = nullptr;

namespace {

constexpr const char* kFileDatePattern = "yyyy.mm.dd";

// Any address inside this module: its file is the plug-in module (or the executable that links
// the plug-in's units directly).
void ModuleAnchor() {}

// Gives an empty string when the file's age cannot be read.
std::string FileDateOf(const std::string& path) {
  std::optional<rtl::TDateTime> age = rtl::FileAge(path);
  return age ? rtl::FormatDateTime(kFileDatePattern, *age) : std::string();
}

}  // namespace

// --- TCustomPlugin ---

TCustomPlugin::TCustomPlugin(IHostApplication* host) {
  // Stored first because the registry cast at the end of the constructor reads it.
  gHostApplication = rtl::IPtr<IHostApplication>(host);
  FModulePath = rtl::ModulePathOf(reinterpret_cast<const void*>(&ModuleAnchor));
  FPluginFileName = rtl::ExtractFileName(FModulePath);
  FVersion = GetFileVersion(FPluginFileName);
  FFileDate = FileDateOf(FModulePath);
  gServiceRegistry = rtl::As<IServiceRegistry>(gHostApplication);
}

TCustomPlugin::~TCustomPlugin() {
  gServiceRegistry = nullptr;
  gHostApplication = nullptr;
  // Only the object that the module pointer names may clear it.
  if (gPluginObject == this) gPluginObject = nullptr;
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
