// The host's root interface and services: see HostServices.h.
#include "host/HostServices.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include "rtl/Exception.h"
#include "rtl/Format.h"

namespace {

// Keeps tables of services, event listeners and settings pages, and hands them out through one
// root interface. Each new entry is stamped with the current owner, which THostApplication sets on
// all the tables together and TOwnerScope sets for a stretch of code and then puts back. FireEvent
// calls each listener under the owner that added it, so what the listener registers meanwhile
// belongs to that owner too. RemoveOwnedBy drops what an owner left behind and describes it in
// notes. Only the registry takes a lock, and it is arranged so that instances are released after
// unlocking.
constexpr const char* kNoInstance = "RegisterService: no instance given for %s \"%s\"";
constexpr const char* kNoListener = "AddListener: no listener given for event %u";
constexpr const char* kNoForm = "AddPage: no form given for \"%s\"";
constexpr const char* kMultimediaEngineIid = "{498B019E-2D3E-4E0C-B69D-3B24D4B6CF8B}";

struct TKnownInterface {
  rtl::TGUID IID;
  const char* Name;
};
// Serves only to put readable names into messages; an interface not listed here appears as its
// GUID. The table is constexpr, so the GUID text is parsed at compile time.
constexpr TKnownInterface kKnownInterfaces[] = {
    {IPluginInfo::IID, "IPluginInfo"},
    {rtl::TGUID::Parse(kMultimediaEngineIid), "IMultimediaEngine"},
    {ILogger::IID, "ILogger"},
    {ILanguageService::IID, "ILanguageService"},
    {IServiceRegistry::IID, "IServiceRegistry"},
    {IEventDispatcher::IID, "IEventDispatcher"},
    {ISettingsPages::IID, "ISettingsPages"},
    {rtl::IInterface::IID, "IInterface"},
};

// Used while a listener's failure is being reported, so a second exception from GetName must not
// escape. The name is cleared then because it may be half written.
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
  // std::erase_if answers how many items it removed, for the listener lists and for the page map
  // alike.
  return static_cast<int>(std::erase_if(items, pred));
}

}  // namespace

std::string ExceptionText(std::exception_ptr error) {
  // An exception_ptr can only be examined by rethrowing it. The pointer must not be null.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string InterfaceName(const rtl::TGUID& iid) {
  for (const TKnownInterface& known : kKnownInterfaces)
    if (known.IID == iid) return known.Name;
  return iid.ToString();
}

// --- TServiceRegistry ---

void TServiceRegistry::RegisterService(const rtl::TGUID& iid, rtl::IInterface* instance,
                                       const std::string& name) {
  if (!instance)
    throw rtl::Exception(rtl::Format(kNoInstance, InterfaceName(iid).c_str(), name.c_str()));
  TServiceEntry entry{iid, name, rtl::IPtr<rtl::IInterface>(instance), Owner()};
  // Declared outside the locked block, so the old instance is released after unlocking. A release
  // that called back into the registry under this non-recursive mutex would deadlock.
  rtl::IPtr<rtl::IInterface> replaced;
  {
    std::lock_guard<std::mutex> guard(FLock);
    auto same = std::find_if(FEntries.begin(), FEntries.end(), [&](const TServiceEntry& e) {
      return e.IID == iid && e.Name == name;
    });
    // The pair of IID and name is the key. A replacement keeps its place in the list, and with it
    // its rank in lookups without a name, but takes the current owner.
    if (same == FEntries.end()) {
      FEntries.push_back(std::move(entry));
    } else {
      // Moved out first, since assigning the new entry over it could release the old instance
      // under the lock.
      replaced = std::move(same->Instance);
      *same = std::move(entry);
    }
  }
}

void TServiceRegistry::UnregisterService(const rtl::TGUID& iid, const std::string& name) {
  rtl::IPtr<rtl::IInterface> removed;  // released after the lock, as the release may call back
  // Locals are destroyed in reverse order, so the guard, declared after removed, unlocks before
  // the instance is released.
  std::lock_guard<std::mutex> guard(FLock);
  auto found = std::find_if(FEntries.begin(), FEntries.end(),
                            [&](const TServiceEntry& e) { return e.IID == iid && e.Name == name; });
  if (found == FEntries.end()) return;
  removed = std::move(found->Instance);
  FEntries.erase(found);
}

void TServiceRegistry::GetService(const rtl::TGUID& iid, void** instance) {
  Lookup(iid, nullptr, instance);
}

void TServiceRegistry::GetService(const rtl::TGUID& iid, const std::string& name, void** instance) {
  // An empty name means any name: the first entry in the list with this IID is taken.
  Lookup(iid, name.empty() ? nullptr : &name, instance);
}

void TServiceRegistry::Lookup(const rtl::TGUID& iid, const std::string* name, void** instance) {
  if (!instance) return;
  *instance = nullptr;
  rtl::IPtr<rtl::IInterface> service;
  {
    std::lock_guard<std::mutex> guard(FLock);
    auto found = std::find_if(FEntries.begin(), FEntries.end(), [&](const TServiceEntry& e) {
      return e.IID == iid && (!name || e.Name == *name);
    });
    if (found == FEntries.end()) return;
    // Takes its own reference under the lock, so the service stays alive if another thread
    // unregisters it. QueryInterface then runs unlocked and may use the registry.
    service = found->Instance;
  }
  if (service->QueryInterface(iid, instance) != rtl::S_OK) *instance = nullptr;
}

std::vector<TServiceEntry> TServiceRegistry::Services() const {
  std::lock_guard<std::mutex> guard(FLock);
  // The copied entries hold references, so the instances live at least as long as the answer.
  return FEntries;
}

std::vector<TServiceEntry> TServiceRegistry::RemoveOwnedBy(const std::string& owner) {
  std::vector<TServiceEntry> removed;
  std::lock_guard<std::mutex> guard(FLock);
  // Keeps the order of the remaining entries, on which lookups without a name depend. Removing A
  // from A1, B1, A2, C1 leaves B1, C1 and answers A1, A2.
  auto kept = std::stable_partition(FEntries.begin(), FEntries.end(),
                                    [&](const TServiceEntry& e) { return e.Owner != owner; });
  std::move(kept, FEntries.end(), std::back_inserter(removed));
  FEntries.erase(kept, FEntries.end());
  // The answer still holds the references, so the caller decides when the services are released,
  // outside the lock.
  return removed;
}

void TServiceRegistry::Clear() {
  std::vector<TServiceEntry> removed;
  std::lock_guard<std::mutex> guard(FLock);
  // The swap empties the table under the lock; the instances go with removed, after the guard has
  // unlocked.
  removed.swap(FEntries);
}

// --- TEventDispatcher ---

void TEventDispatcher::AddListener(uint16_t eventId, IEventListener* listener) {
  if (!listener) throw rtl::Exception(rtl::Format(kNoListener, unsigned{eventId}));
  // Adding the same listener again for an event changes nothing: it is still called once, and the
  // first owner stays.
  if (IsListening(eventId, listener)) return;
  FListeners[eventId].push_back({listener, Owner()});
}

void TEventDispatcher::RemoveListener(uint16_t eventId, IEventListener* listener) {
  auto found = FListeners.find(eventId);
  if (found == FListeners.end()) return;
  std::erase_if(found->second, [&](const TListenerEntry& e) { return e.Listener == listener; });
}

std::vector<TListenerEntry> TEventDispatcher::Listeners(uint16_t eventId) const {
  // Answers a copy, which lets FireEvent walk it while listeners add or remove entries.
  auto found = FListeners.find(eventId);
  return found == FListeners.end() ? std::vector<TListenerEntry>() : found->second;
}

bool TEventDispatcher::IsListening(uint16_t eventId, IEventListener* listener) const {
  auto found = FListeners.find(eventId);
  return found != FListeners.end() &&
         std::any_of(found->second.begin(), found->second.end(),
                     [&](const TListenerEntry& e) { return e.Listener == listener; });
}

int TEventDispatcher::RemoveOwnedBy(const std::string& owner) {
  int removed = 0;
  // Counts entries, not listeners: one listener added for three events counts as three.
  for (auto& [eventId, entries] : FListeners)
    removed += EraseCounting(entries, [&](const TListenerEntry& e) { return e.Owner == owner; });
  return removed;
}

// --- TSettingsPages ---

void TSettingsPages::AddPage(const std::string& treePath, rtl::TForm* form) {
  if (!form) throw rtl::Exception(rtl::Format(kNoForm, treePath.c_str()));
  // A path holds one page: adding to it again replaces both the form and the owner.
  FPages[treePath] = {form, Owner()};
}

void TSettingsPages::RemovePage(rtl::TForm* form) {
  // Looks at every path, so a form added under several of them disappears from all.
  std::erase_if(FPages, [&](const auto& page) { return page.second.Form == form; });
}

int TSettingsPages::RemoveOwnedBy(const std::string& owner) {
  return EraseCounting(FPages, [&](const auto& page) { return page.second.Owner == owner; });
}

// --- THostApplication ---

THostApplication::THostApplication()
    : FRegistry(new TServiceRegistry),
      FDispatcher(new TEventDispatcher),
      FPages(new TSettingsPages) {}

void THostApplication::GetEventDispatcher(rtl::IPtr<IEventDispatcher>& dispatcher) {
  dispatcher = FDispatcher;
}

void THostApplication::SetOwner(const std::string& owner) {
  FRegistry->SetOwner(owner);
  FDispatcher->SetOwner(owner);
  FPages->SetOwner(owner);
}

TEventDelivery THostApplication::FireEvent(uint16_t eventId) {
  TEventDelivery delivery;
  for (const TListenerEntry& entry : FDispatcher->Listeners(eventId)) {
    // The loop walks a copy, so a listener that an earlier one has just removed must be skipped
    // here; it may no longer exist. Listeners added during the event are not called until the next
    // one.
    if (!FDispatcher->IsListening(eventId, entry.Listener)) continue;
    TOwnerScope scope(*this, entry.Owner);
    try {
      entry.Listener->OnEvent(eventId);
      ++delivery.Delivered;
    } catch (...) {
      // A failing listener does not stop the others: if the second of three raises, Delivered is 2
      // and Failures has one text.
      delivery.Failures.push_back(ListenerName(entry.Listener) + ": " +
                                  ExceptionText(std::current_exception()));
    }
  }
  return delivery;
}

std::vector<std::string> THostApplication::RemoveOwnedBy(const std::string& owner) {
  std::vector<std::string> notes;
  // The removed services are held until this loop ends, then released before the owner's listeners
  // and pages are removed.
  for (const TServiceEntry& service : FRegistry->RemoveOwnedBy(owner))
    notes.push_back(rtl::Format("service %s \"%s\" was still registered",
                                InterfaceName(service.IID).c_str(), service.Name.c_str()));
  if (int listeners = FDispatcher->RemoveOwnedBy(owner))
    notes.push_back(rtl::Format("%d event listener(s) were still added", listeners));
  if (int pages = FPages->RemoveOwnedBy(owner))
    notes.push_back(rtl::Format("%d settings page(s) were still added", pages));
  return notes;
}

rtl::HRESULT THostApplication::GetInterface(const rtl::TGUID& iid, void** obj) {
  // The registry, pages and dispatcher are separate objects, so a query for one of them leaves the
  // root and answers that object's own interface pointer.
  return rtl::LookupInterface(
      iid, obj,
      {KVX_INTERFACE_ENTRY(IHostApplication),
       rtl::TInterfaceEntry{IServiceRegistry::IID, static_cast<IServiceRegistry*>(FRegistry.get())},
       rtl::TInterfaceEntry{ISettingsPages::IID, static_cast<ISettingsPages*>(FPages.get())},
       rtl::TInterfaceEntry{IEventDispatcher::IID,
                            static_cast<IEventDispatcher*>(FDispatcher.get())}});
}

// --- TOwnerScope ---

TOwnerScope::TOwnerScope(THostApplication& host, const std::string& owner)
    : FHost(host), FPrevious(host.Owner()) {
  // The previous owner was saved in the initialiser list, before this call, so scopes can nest: B
  // inside A goes back to A, also when an exception ends the scope.
  FHost.SetOwner(owner);
}

TOwnerScope::~TOwnerScope() { FHost.SetOwner(FPrevious); }
