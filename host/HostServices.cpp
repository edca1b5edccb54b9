// The host's root interface and services: see HostServices.h.
#include "host/HostServices.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include "rtl/Exception.h"
#include "rtl/Format.h"

namespace {

constexpr const char* NO_INSTANCE = "RegisterService: no instance given for %s \"%s\"";
constexpr const char* NO_LISTENER = "AddListener: no listener given for event %u";
constexpr const char* NO_FORM = "AddPage: no form given for \"%s\"";
constexpr const char* MULTIMEDIA_ENGINE_IID = "{498B019E-2D3E-4E0C-B69D-3B24D4B6CF8B}";

struct TKnownInterface {
  rtl::TGUID IID;
  const char* Name;
};
constexpr TKnownInterface KNOWN_INTERFACES[] = {
    {IPluginInfo::IID, "IPluginInfo"},
    {rtl::TGUID::Parse(MULTIMEDIA_ENGINE_IID), "IMultimediaEngine"},
    {ILogger::IID, "ILogger"},
    {ILanguageService::IID, "ILanguageService"},
    {IServiceRegistry::IID, "IServiceRegistry"},
    {IEventDispatcher::IID, "IEventDispatcher"},
    {ISettingsPages::IID, "ISettingsPages"},
    {rtl::IInterface::IID, "IInterface"},
};

std::string ListenerName(IEventListener* listener) {
  std::string name;
  try {
    listener->GetName(name);
  } catch (...) {
    name.clear();
  }
  return name.empty() ? "unnamed listener" : name;
}

template <class Container, class Pred>
int EraseCounting(Container& items, Pred pred) {
  return static_cast<int>(std::erase_if(items, pred));
}

}  // namespace

std::string ExceptionText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string InterfaceName(const rtl::TGUID& iid) {
  for (const TKnownInterface& known : KNOWN_INTERFACES)
    if (known.IID == iid) return known.Name;
  return iid.ToString();
}

// --- TServiceRegistry ---

void TServiceRegistry::RegisterService(const rtl::TGUID& iid, rtl::IInterface* instance,
                                       const std::string& name) {
  if (!instance)
    throw rtl::Exception(rtl::Format(NO_INSTANCE, InterfaceName(iid).c_str(), name.c_str()));
  TServiceEntry entry{iid, name, rtl::IPtr<rtl::IInterface>(instance), Owner()};
  rtl::IPtr<rtl::IInterface> replaced;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto same = std::find_if(entries_.begin(), entries_.end(), [&](const TServiceEntry& e) {
      return e.IID == iid && e.Name == name;
    });
    if (same == entries_.end()) {
      entries_.push_back(std::move(entry));
    } else {
      replaced = std::move(same->Instance);
      *same = std::move(entry);
    }
  }
}

void TServiceRegistry::UnregisterService(const rtl::TGUID& iid, const std::string& name) {
  rtl::IPtr<rtl::IInterface> removed;  // released after the lock, as the release may call back
  std::lock_guard<std::mutex> guard(lock_);
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const TServiceEntry& e) {
    return e.IID == iid && e.Name == name;
  });
  if (found == entries_.end()) return;
  removed = std::move(found->Instance);
  entries_.erase(found);
}

void TServiceRegistry::GetService(const rtl::TGUID& iid, void** instance) {
  Lookup(iid, nullptr, instance);
}

void TServiceRegistry::GetService(const rtl::TGUID& iid, const std::string& name,
                                  void** instance) {
  Lookup(iid, name.empty() ? nullptr : &name, instance);
}

void TServiceRegistry::Lookup(const rtl::TGUID& iid, const std::string* name, void** instance) {
  if (!instance) return;
  *instance = nullptr;
  rtl::IPtr<rtl::IInterface> service;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const TServiceEntry& e) {
      return e.IID == iid && (!name || e.Name == *name);
    });
    if (found == entries_.end()) return;
    service = found->Instance;
  }
  if (service->QueryInterface(iid, instance) != rtl::S_OK) *instance = nullptr;
}

std::vector<TServiceEntry> TServiceRegistry::Services() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_;
}

std::vector<TServiceEntry> TServiceRegistry::RemoveOwnedBy(const std::string& owner) {
  std::vector<TServiceEntry> removed;
  std::lock_guard<std::mutex> guard(lock_);
  auto kept = std::stable_partition(entries_.begin(), entries_.end(),
                                    [&](const TServiceEntry& e) { return e.Owner != owner; });
  std::move(kept, entries_.end(), std::back_inserter(removed));
  entries_.erase(kept, entries_.end());
  return removed;
}

void TServiceRegistry::Clear() {
  std::vector<TServiceEntry> removed;
  std::lock_guard<std::mutex> guard(lock_);
  removed.swap(entries_);
}

// --- TEventDispatcher ---

void TEventDispatcher::AddListener(uint16_t eventId, IEventListener* listener) {
  if (!listener) throw rtl::Exception(rtl::Format(NO_LISTENER, unsigned{eventId}));
  if (IsListening(eventId, listener)) return;
  listeners_[eventId].push_back({listener, Owner()});
}

void TEventDispatcher::RemoveListener(uint16_t eventId, IEventListener* listener) {
  auto found = listeners_.find(eventId);
  if (found == listeners_.end()) return;
  std::erase_if(found->second, [&](const TListenerEntry& e) { return e.Listener == listener; });
}

std::vector<TListenerEntry> TEventDispatcher::Listeners(uint16_t eventId) const {
  auto found = listeners_.find(eventId);
  return found == listeners_.end() ? std::vector<TListenerEntry>() : found->second;
}

bool TEventDispatcher::IsListening(uint16_t eventId, IEventListener* listener) const {
  auto found = listeners_.find(eventId);
  return found != listeners_.end() &&
         std::any_of(found->second.begin(), found->second.end(),
                     [&](const TListenerEntry& e) { return e.Listener == listener; });
}

int TEventDispatcher::RemoveOwnedBy(const std::string& owner) {
  int removed = 0;
  for (auto& [eventId, entries] : listeners_)
    removed += EraseCounting(entries, [&](const TListenerEntry& e) { return e.Owner == owner; });
  return removed;
}

// --- TSettingsPages ---

void TSettingsPages::AddPage(const std::string& treePath, rtl::TForm* form) {
  if (!form) throw rtl::Exception(rtl::Format(NO_FORM, treePath.c_str()));
  pages_[treePath] = {form, Owner()};
}

void TSettingsPages::RemovePage(rtl::TForm* form) {
  std::erase_if(pages_, [&](const auto& page) { return page.second.Form == form; });
}

int TSettingsPages::RemoveOwnedBy(const std::string& owner) {
  return EraseCounting(pages_, [&](const auto& page) { return page.second.Owner == owner; });
}

// --- THostApplication ---

THostApplication::THostApplication()
    : registry_(new TServiceRegistry),
      dispatcher_(new TEventDispatcher),
      pages_(new TSettingsPages) {}

void THostApplication::GetEventDispatcher(rtl::IPtr<IEventDispatcher>& dispatcher) {
  dispatcher = dispatcher_;
}

void THostApplication::SetOwner(const std::string& owner) {
  registry_->SetOwner(owner);
  dispatcher_->SetOwner(owner);
  pages_->SetOwner(owner);
}

TEventDelivery THostApplication::FireEvent(uint16_t eventId) {
  TEventDelivery delivery;
  for (const TListenerEntry& entry : dispatcher_->Listeners(eventId)) {
    if (!dispatcher_->IsListening(eventId, entry.Listener)) continue;
    TOwnerScope scope(*this, entry.Owner);
    try {
      entry.Listener->OnEvent(eventId);
      ++delivery.Delivered;
    } catch (...) {
      delivery.Failures.push_back(ListenerName(entry.Listener) + ": " +
                                  ExceptionText(std::current_exception()));
    }
  }
  return delivery;
}

std::vector<std::string> THostApplication::RemoveOwnedBy(const std::string& owner) {
  std::vector<std::string> notes;
  for (const TServiceEntry& service : registry_->RemoveOwnedBy(owner))
    notes.push_back(rtl::Format("service %s \"%s\" was still registered",
                                InterfaceName(service.IID).c_str(), service.Name.c_str()));
  if (int listeners = dispatcher_->RemoveOwnedBy(owner))
    notes.push_back(rtl::Format("%d event listener(s) were still added", listeners));
  if (int pages = pages_->RemoveOwnedBy(owner))
    notes.push_back(rtl::Format("%d settings page(s) were still added", pages));
  return notes;
}

rtl::HRESULT THostApplication::GetInterface(const rtl::TGUID& iid, void** obj) {
  return rtl::LookupInterface(
      iid, obj,
      {KVX_INTERFACE_ENTRY(IHostApplication),
       rtl::TInterfaceEntry{IServiceRegistry::IID, static_cast<IServiceRegistry*>(registry_.get())},
       rtl::TInterfaceEntry{ISettingsPages::IID, static_cast<ISettingsPages*>(pages_.get())},
       rtl::TInterfaceEntry{IEventDispatcher::IID,
                            static_cast<IEventDispatcher*>(dispatcher_.get())}});
}

// --- TOwnerScope ---

TOwnerScope::TOwnerScope(THostApplication& host, const std::string& owner)
    : host_(host), previous_(host.Owner()) {
  host_.SetOwner(owner);
}

TOwnerScope::~TOwnerScope() { host_.SetOwner(previous_); }
