// Interfaces without reference counting: see NoRefCount.h.
#include "contract/NoRefCount.h"

namespace {

// Reference counting answers a constant, so a counted pointer never frees such an object;
// QueryInterface goes through the virtual GetInterface, which a derived class can override.
constexpr int32_t kNoReferenceCount = -1;

}  // namespace

rtl::HRESULT TNoRefCount::QueryInterface(const rtl::TGUID& iid, void** obj) {
  return GetInterface(iid, obj);
}

int32_t TNoRefCount::_AddRef() { return kNoReferenceCount; }

int32_t TNoRefCount::_Release() { return kNoReferenceCount; }

rtl::HRESULT TNoRefCount::GetInterface(const rtl::TGUID& iid, void** obj) {
  return rtl::LookupInterface(iid, obj, {KVX_INTERFACE_ENTRY(rtl::IInterface)});
}
