// A minimal host for the plug-in tests: the root interface, with or without a service registry
// (the registry only keeps what is registered). Counts its references so that a test can see
// the plug-in release what it took.
#pragma once

#include <string>
#include <vector>

#include "rtl/Interfaces.h"
#include "contract/HostInterfaces.h"

class TTestRegistry : public rtl::TInterfacedImpl<IServiceRegistry> {
 public:
  void RegisterService(const rtl::TGUID& iid, rtl::IInterface* instance,
                       const std::string& name) override {
    services.push_back({iid, name, rtl::IPtr<rtl::IInterface>(instance)});
  }
  void UnregisterService(const rtl::TGUID& iid, const std::string& name) override {
    std::erase_if(services, [&](const Service& s) { return s.iid == iid && s.name == name; });
  }
  void GetService(const rtl::TGUID&, void** instance) override { *instance = nullptr; }
  void GetService(const rtl::TGUID&, const std::string&, void** instance) override {
    *instance = nullptr;
  }

  struct Service {
    rtl::TGUID iid;
    std::string name;
    rtl::IPtr<rtl::IInterface> instance;
  };
  std::vector<Service> services;
};

class TTestHost : public rtl::TInterfacedImpl<IHostApplication> {
 public:
  explicit TTestHost(bool withRegistry) {
    if (withRegistry) registry = rtl::IPtr<TTestRegistry>(new TTestRegistry);
  }

  void GetEventDispatcher(rtl::IPtr<IEventDispatcher>& dispatcher) override { dispatcher = nullptr; }
  const TFormatSettings& GetFormatSettings() override { return settings; }

  rtl::IPtr<TTestRegistry> registry;
  TFormatSettings settings;

 protected:
  rtl::HRESULT GetInterface(const rtl::TGUID& iid, void** obj) override {
    if (registry && iid == IServiceRegistry::IID)
      return rtl::LookupInterface(iid, obj,
                                  {KVX_INTERFACE_ENTRY(IHostApplication),
                                   rtl::TInterfaceEntry{IServiceRegistry::IID,
                                                        static_cast<IServiceRegistry*>(registry.get())}});
    return rtl::LookupInterface(iid, obj, {KVX_INTERFACE_ENTRY(IHostApplication)});
  }
};
