// COM-style base: GUID text, interface tables, the reference-counted interfaced object.
#include "rtl/Interfaces.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "rtl/Exception.h"

namespace rtl {

// Gives the interface base its run-time half: the text of a GUID, class names and the counted
// object behind QueryInterface. A query goes from QueryInterface to the virtual GetInterface,
// which hands its table to LookupInterface; the pointer found is counted on the way back. _AddRef
// and _Release then govern the object's life, which ends when the count returns to zero.
std::string TGUID::ToString() const {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", D1, D2, D3,
                D4[0], D4[1], D4[2], D4[3], D4[4], D4[5], D4[6], D4[7]);
  return buf;
}

void RaiseIntfCastError() { throw EIntfCastError(); }

TObject::~TObject() = default;

std::string TObject::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  // A failed demangling falls back to the raw name; otherwise "rtl::TObject" loses everything up
  // to the last "::" and gives "TObject".
  std::string name = (status == 0 && demangled) ? demangled.get() : mangled;
  if (auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

HRESULT LookupInterface(const TGUID& iid, void** obj,
                        std::initializer_list<TInterfaceEntry> table) {
  if (!obj) return E_POINTER;
  *obj = nullptr;
  if (table.size() == 0) return E_NOINTERFACE;
  if (iid == IInterface::IID) {
    *obj = table.begin()->Instance;
    return S_OK;
  }
  for (const TInterfaceEntry& entry : table) {
    if (entry.IID == iid) {
      *obj = entry.Instance;
      return S_OK;
    }
  }
  return E_NOINTERFACE;
}

HRESULT TInterfacedObject::QueryInterface(const TGUID& iid, void** obj) {
  HRESULT hr = GetInterface(iid, obj);
  if (hr == S_OK && *obj) static_cast<IInterface*>(*obj)->_AddRef();
  return hr;
}

HRESULT TInterfacedObject::GetInterface(const TGUID& iid, void** obj) {
  return LookupInterface(iid, obj, {KVX_INTERFACE_ENTRY(IInterface)});
}

int32_t TInterfacedObject::_AddRef() {
  return std::atomic_ref<int32_t>(FRefCount).fetch_add(1) + 1;
}

int32_t TInterfacedObject::_Release() {
  // fetch_sub answers the old count: 1 gives 0 here, so just one of several releasing threads
  // deletes. The result stays in a local because FRefCount is gone after the delete.
  int32_t left = std::atomic_ref<int32_t>(FRefCount).fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

}  // namespace rtl
