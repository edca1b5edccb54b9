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
  void SetOwner(const std::string& owner) { FOwner = owner; }
  const std::string& Owner() const { return FOwner; }

 private:
  std::string FOwner;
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

  mutable std::mutex FLock;  // guards FEntries; released before any call into a service
  std::vector<TServiceEntry> FEntries;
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
  std::map<uint16_t, std::vector<TListenerEntry>> FListeners;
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

  const std::map<std::string, TPageEntry>& Pages() const { return FPages; }  // by tree path
  int RemoveOwnedBy(const std::string& owner);

 private:
  std::map<std::string, TPageEntry> FPages;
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
  const TFormatSettings& GetFormatSettings() override { return FFormatSettings; }

  void SetDateTimeFormat(const std::string& pattern) { FFormatSettings.DateTimeFormat = pattern; }
  TServiceRegistry& Registry() { return *FRegistry; }
  TEventDispatcher& Dispatcher() { return *FDispatcher; }
  TSettingsPages& SettingsPages() { return *FPages; }

  // Tags what is added from now on with owner (see TOwnerScope).
  void SetOwner(const std::string& owner);
  const std::string& Owner() const { return FRegistry->Owner(); }

  // Calls OnEvent of every listener of the id, in the order they were added; a listener removed
  // meanwhile is skipped, one that raises is reported and the others still get the event.
  TEventDelivery FireEvent(uint16_t eventId);

  // Takes back the services, listeners and pages the owner left and answers a note for each
  // kind that was left.
  std::vector<std::string> RemoveOwnedBy(const std::string& owner);

 protected:
  rtl::HRESULT GetInterface(const rtl::TGUID& iid, void** obj) override;

 private:
  TFormatSettings FFormatSettings;
  rtl::IPtr<TServiceRegistry> FRegistry;
  rtl::IPtr<TEventDispatcher> FDispatcher;
  rtl::IPtr<TSettingsPages> FPages;
};

// Tags everything added while it lives with owner, then restores the previous owner.
class TOwnerScope {
 public:
  TOwnerScope(THostApplication& host, const std::string& owner);
  ~TOwnerScope();
  TOwnerScope(const TOwnerScope&) = delete;
  TOwnerScope& operator=(const TOwnerScope&) = delete;

 private:
  THostApplication& FHost;
  std::string FPrevious;
};

// The interface's name for the IIDs this host knows ("IPluginInfo", ...), else the IID's text.
std::string InterfaceName(const rtl::TGUID& iid);

// The message of a caught exception ("unknown error" for one that is no std::exception).
std::string ExceptionText(std::exception_ptr error);
