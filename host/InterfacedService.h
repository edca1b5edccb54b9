// TInterfacedService<I>: a reference-counted host object implementing one interface I, the
// base of the host's services (logger, language service, registry, dispatcher, pages, root).
// Freed when the last counted reference is released; any thread may hold references.
#pragma once

#include "rtl/Interfaces.h"

template <class I>
class TInterfacedService : public rtl::TInterfacedObject, public I {
 public:
  rtl::HRESULT QueryInterface(const rtl::TGUID& iid, void** obj) override {
    return TInterfacedObject::QueryInterface(iid, obj);
  }
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }

 protected:
  // Answers I (and IInterface); a service answering more extends the table.
  rtl::HRESULT GetInterface(const rtl::TGUID& iid, void** obj) override {
    return rtl::LookupInterface(iid, obj, {KVX_INTERFACE_ENTRY(I)});
  }
};
