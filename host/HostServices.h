// The host's side of the plug-in boundary: the root interface (IHostApplication) handed to
// Initialize, and the services reached from it — the service registry, the event dispatcher and
// the settings pages. Everything a plug-in adds is tagged with its owner (the plug-in file the
// host is calling into at that moment), so that the host can report it and, when the plug-in
// goes, take back whatever it left behind before its code is unloaded.
//
// Plug-ins call these on the host's main thread; the registry is also safe to use from other
// threads (a logger lookup, for instance).
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "rtl/Interfaces.h"
#include "contract/HostInterfaces.h"

// Who added an entry: the plug-in file name, or "" for the host itself.
class TOwnerTag {
 public:
  void SetOwner(const std::string& owner) { owner_ = owner; }
  const std::string& Owner() const { return owner_; }

 private:
  std::string owner_;
};

struct TServiceEntry {
  rtl::TGUID IID;
  std::string Name;
  rtl::IPtr<rtl::IInterface> Instance;  // counted until the service is unregistered
  std::string Owner;
};

class TServiceRegistry : public rtl::TInterfacedImpl<IServiceRegistry>, public TOwnerTag {
 public:
  // A second registration under the same IID and name replaces the first; a nil instance
  // raises rtl::Exception.
  void RegisterService(const rtl::TGUID& iid, rtl::IInterface* instance,
                       const std::string& name) override;
  void UnregisterService(const rtl::TGUID& iid, const std::string& name) override;
  // The first service registered under iid (with any name).
  void GetService(const rtl::TGUID& iid, void** instance) override;
  // The service registered under iid and name; the empty name matches any name.
  void GetService(const rtl::TGUID& iid, const std::string& name, void** instance) override;

  std::vector<TServiceEntry> Services() const;  // in registration order
  // Unregisters every service of the owner and answers what was removed.
  std::vector<TServiceEntry> RemoveOwnedBy(const std::string& owner);
  void Clear();

 private:
  void Lookup(const rtl::TGUID& iid, const std::string* name, void** instance);

  mutable std::mutex lock_;  // guards entries_; released before any call into a service
  std::vector<TServiceEntry> entries_;
};

struct TListenerEntry {
  IEventListener* Listener;  // not counted: listeners are never reference-counted
  std::string Owner;
};

class TEventDispatcher : public rtl::TInterfacedImpl<IEventDispatcher>, public TOwnerTag {
 public:
  // Adding a listener twice for one id keeps one entry; a nil listener raises rtl::Exception.
  void AddListener(uint16_t eventId, IEventListener* listener) override;
  void RemoveListener(uint16_t eventId, IEventListener* listener) override;

  std::vector<TListenerEntry> Listeners(uint16_t eventId) const;
  bool IsListening(uint16_t eventId, IEventListener* listener) const;
  int RemoveOwnedBy(const std::string& owner);  // answers how many were removed

 private:
  std::map<uint16_t, std::vector<TListenerEntry>> listeners_;
};

struct TPageEntry {
  rtl::TForm* Form;  // owned by the plug-in
  std::string Owner;
};

class TSettingsPages : public rtl::TInterfacedImpl<ISettingsPages>, public TOwnerTag {
 public:
  // A page added under a path that holds one replaces it; a nil form raises rtl::Exception.
  void AddPage(const std::string& treePath, rtl::TForm* form) override;
  void RemovePage(rtl::TForm* form) override;

  const std::map<std::string, TPageEntry>& Pages() const { return pages_; }  // by tree path
  int RemoveOwnedBy(const std::string& owner);

 private:
  std::map<std::string, TPageEntry> pages_;
};

// What FireEvent delivered.
struct TEventDelivery {
  int Delivered = 0;
  std::vector<std::string> Failures;  // "<listener name>: <message>" per listener that raised
};

class THostApplication : public rtl::TInterfacedImpl<IHostApplication> {
 public:
  THostApplication();

  void GetEventDispatcher(rtl::IPtr<IEventDispatcher>& dispatcher) override;
  const TFormatSettings& GetFormatSettings() override { return formatSettings_; }

  void SetDateTimeFormat(const std::string& pattern) { formatSettings_.DateTimeFormat = pattern; }
  TServiceRegistry& Registry() { return *registry_; }
  TEventDispatcher& Dispatcher() { return *dispatcher_; }
  TSettingsPages& SettingsPages() { return *pages_; }

  // Tags what is added from now on with owner (see TOwnerScope).
  void SetOwner(const std::string& owner);
  const std::string& Owner() const { return registry_->Owner(); }

  // Calls OnEvent of every listener of the id, in the order they were added; a listener removed
  // meanwhile is skipped, one that raises is reported and the others still get the event.
  TEventDelivery FireEvent(uint16_t eventId);

  // Takes back the services, listeners and pages the owner left and answers a note for each
  // kind that was left.
  std::vector<std::string> RemoveOwnedBy(const std::string& owner);

 protected:
  rtl::HRESULT GetInterface(const rtl::TGUID& iid, void** obj) override;

 private:
  TFormatSettings formatSettings_;
  rtl::IPtr<TServiceRegistry> registry_;
  rtl::IPtr<TEventDispatcher> dispatcher_;
  rtl::IPtr<TSettingsPages> pages_;
};

// Tags everything added while it lives with owner, then restores the previous owner.
class TOwnerScope {
 public:
  TOwnerScope(THostApplication& host, const std::string& owner);
  ~TOwnerScope();
  TOwnerScope(const TOwnerScope&) = delete;
  TOwnerScope& operator=(const TOwnerScope&) = delete;

 private:
  THostApplication& host_;
  std::string previous_;
};

// The interface's name for the IIDs this host knows ("IPluginInfo", ...), else the IID's text.
std::string InterfaceName(const rtl::TGUID& iid);

// The message of a caught exception ("unknown error" for one that is no std::exception).
std::string ExceptionText(std::exception_ptr error);
