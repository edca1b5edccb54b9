// A small host for the plug-in and engine tests: the root interface with (optionally) a service
// registry that answers what was registered, an event dispatcher that a test can fire, the
// settings pages (optionally) and a logger that keeps its lines. Counts its references so that a
// test can see the plug-in release what it took.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "contract/HostInterfaces.h"
#include "rtl/Forms.h"
#include "rtl/Interfaces.h"

// TTestHost owns a registry, a dispatcher and settings pages as separately counted objects, and
// answers queries for the registry and the pages with those objects instead of itself. The
// registry holds counted references to its services. The dispatcher and the pages keep plain
// pointers, so listeners and forms must remove themselves before they die. The containers are
// public so that a test can inspect what was registered or logged, and change the settings in
// place.
class TTestRegistry : public rtl::TInterfacedImpl<IServiceRegistry> {
 public:
  struct Service {
    rtl::TGUID iid;
    std::string name;
    rtl::IPtr<rtl::IInterface> instance;
  };

  void RegisterService(const rtl::TGUID& iid, rtl::IInterface* instance,
                       const std::string& name) override {
    // Entries are appended without a check for duplicates. As Find takes the first match, an
    // earlier registration hides a later one with the same iid and name until it is removed.
    services.push_back({iid, name, rtl::IPtr<rtl::IInterface>(instance)});
  }
  void UnregisterService(const rtl::TGUID& iid, const std::string& name) override {
    std::vector<Service> removed;  // released after the list is consistent again
    for (auto it = services.begin(); it != services.end();) {
      // Both parts must match exactly; unlike in Find, an empty name is no wildcard here.
      if (it->iid == iid && it->name == name) {
        // Moving the entry out keeps its reference alive during the loop. A last release can run a
        // destructor that calls back into the registry, and a change to services at that point
        // would invalidate the iterator.
        removed.push_back(std::move(*it));
        it = services.erase(it);
      } else {
        ++it;
      }
    }
  }
  void GetService(const rtl::TGUID& iid, void** instance) override { Find(iid, "", instance); }
  void GetService(const rtl::TGUID& iid, const std::string& name, void** instance) override {
    Find(iid, name, instance);
  }

  // The answer points into services, so it is valid only until that list next changes.
  const Service* Registered(const rtl::TGUID& iid) const {
    for (const Service& s : services)
      if (s.iid == iid) return &s;
    return nullptr;
  }

  std::vector<Service> services;

 private:
  void Find(const rtl::TGUID& iid, const std::string& name, void** instance) {
    *instance = nullptr;
    // With services "a" and "b" under one iid, the name "b" finds the second and an empty name the
    // first. The search ends at the first match even if its query fails, and the caller then gets
    // null.
    for (const Service& s : services)
      if (s.iid == iid && (name.empty() || s.name == name)) {
        if (s.instance->QueryInterface(iid, instance) != rtl::S_OK) *instance = nullptr;
        return;
      }
  }
};

class TTestDispatcher : public rtl::TInterfacedImpl<IEventDispatcher> {
 public:
  void AddListener(uint16_t eventId, IEventListener* listener) override {
    listeners[eventId].push_back(listener);
  }
  void RemoveListener(uint16_t eventId, IEventListener* listener) override {
    std::erase(listeners[eventId], listener);
  }
  // Delivers the event to its listeners; answers how many got it.
  int Fire(uint16_t eventId) {
    // Works on a copy because a listener may add or remove listeners while it handles the event.
    // One removed during the round is still called, so it must not be destroyed before the round
    // ends.
    const std::vector<IEventListener*> current = listeners[eventId];
    for (IEventListener* listener : current) listener->OnEvent(eventId);
    return static_cast<int>(current.size());
  }
  // Looking up an unknown id inserts an empty list and answers 0, which is why this method can't
  // be const.
  int Count(uint16_t eventId) { return static_cast<int>(listeners[eventId].size()); }

  std::map<uint16_t, std::vector<IEventListener*>> listeners;
};

class TTestPages : public rtl::TInterfacedImpl<ISettingsPages> {
 public:
  // A second form under the same path replaces the first, whereas RemovePage goes by the form and
  // clears it from all its paths.
  void AddPage(const std::string& treePath, rtl::TForm* form) override { pages[treePath] = form; }
  void RemovePage(rtl::TForm* form) override {
    std::erase_if(pages, [&](const auto& page) { return page.second == form; });
  }
  std::map<std::string, rtl::TForm*> pages;
};

class TTestLogger : public rtl::TInterfacedImpl<ILogger> {
 public:
  void Log(const std::string& message, int32_t level) override {
    lines.push_back(std::to_string(level) + " " + message);
  }
  std::vector<std::string> lines;  // "<level> <message>"
};

class TTestLanguage : public rtl::TInterfacedImpl<ILanguageService> {
 public:
  // The incoming text is ignored: the key "Open" becomes "T:Open", so a test can tell a translated
  // caption from an untouched one.
  void Translate(const std::wstring& key, std::wstring& text) override { text = prefix + key; }
  std::wstring prefix = L"T:";
};

class TTestHost : public rtl::TInterfacedImpl<IHostApplication> {
 public:
  // A part that is switched off stays null, and GetInterface then treats its interface as one the
  // host doesn't have.
  explicit TTestHost(bool withRegistry, bool withPages = true)
      : dispatcher(new TTestDispatcher), pages(withPages ? new TTestPages : nullptr) {
    if (withRegistry) registry = rtl::IPtr<TTestRegistry>(new TTestRegistry);
  }

  void GetEventDispatcher(rtl::IPtr<IEventDispatcher>& out) override { out = dispatcher; }
  // Answers a reference to the member, so a test's later change to settings is seen by whoever
  // still holds it.
  const TFormatSettings& GetFormatSettings() override { return settings; }

  rtl::IPtr<TTestRegistry> registry;
  rtl::IPtr<TTestDispatcher> dispatcher;
  rtl::IPtr<TTestPages> pages;
  TFormatSettings settings;

 protected:
  rtl::HRESULT GetInterface(const rtl::TGUID& iid, void** obj) override {
    if (registry && iid == IServiceRegistry::IID)
      return rtl::LookupInterface(
          iid, obj,
          {rtl::TInterfaceEntry{IServiceRegistry::IID,
                                static_cast<IServiceRegistry*>(registry.get())}});
    if (pages && iid == ISettingsPages::IID)
      return rtl::LookupInterface(
          iid, obj,
          {rtl::TInterfaceEntry{ISettingsPages::IID, static_cast<ISettingsPages*>(pages.get())}});
    return rtl::LookupInterface(iid, obj, {KVX_INTERFACE_ENTRY(IHostApplication)});
  }
};
