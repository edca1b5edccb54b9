// TNoRefCount: the base of objects that implement interfaces without reference counting (the
// plug-in object, its settings page, services a plug-in registers on itself). Such an object is
// made and destroyed by its owner; interface references to it never free it. Used on the thread
// that owns the object.
#pragma once

#include <cstdint>

#include "rtl/Interfaces.h"

class TNoRefCount : public rtl::TObject, public rtl::IInterface {
 public:
  // Answers through the class's interface table (GetInterface): S_OK with the interface, or
  // E_NOINTERFACE with a nil instance.
  rtl::HRESULT QueryInterface(const rtl::TGUID& iid, void** obj) override;
  int32_t _AddRef() override;   // -1, nothing else
  int32_t _Release() override;  // -1, nothing else

 protected:
  // The class's interface table; the base answers IInterface only.
  virtual rtl::HRESULT GetInterface(const rtl::TGUID& iid, void** obj);
};
