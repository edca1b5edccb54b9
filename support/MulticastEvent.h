// TMulticastEvent: a reference-counted event that calls every registered handler in the order
// of registration. The engine owns one as its change event and hands it out to the host's
// code, which adds and removes handlers; all calls come from the host's main thread. It takes no
// lock: a caller that shares an instance between threads serialises the calls itself.
#pragma once

#include <cstdint>

#include "rtl/Interfaces.h"
#include "support/MethodList.h"

// A handler: a method taking an integer and an object, bound to the object it is called on.
struct TMulticastHandler {
  using TCode = void (rtl::TObject::*)(int32_t arg, rtl::TObject* obj);

  TCode Code = nullptr;
  rtl::TObject* Data = nullptr;

  // Binds a method of a class derived from rtl::TObject to one of its objects.
  template <class T>
  static TMulticastHandler Of(T* object, void (T::*method)(int32_t, rtl::TObject*)) {
    return TMulticastHandler{static_cast<TCode>(method), static_cast<rtl::TObject*>(object)};
  }

  void operator()(int32_t arg, rtl::TObject* obj) const { (Data->*Code)(arg, obj); }
};

// {AF9EA1E1-744D-4775-82EB-14BB249F92C7}
struct IMulticastEvent : rtl::IInterface {
  static constexpr rtl::TGUID IID = rtl::TGUID::Parse("{AF9EA1E1-744D-4775-82EB-14BB249F92C7}");
  virtual void Add(const TMulticastHandler& handler) = 0;     // slot 3
  virtual void Remove(const TMulticastHandler& handler) = 0;  // slot 4
  // Calls every handler with (arg, obj); an exception of a handler is swallowed and the next
  // handler is called.
  virtual void Fire(int32_t arg, rtl::TObject* obj) = 0;  // slot 5
  // Fire, then frees obj (when not nil).
  virtual void FireAndFree(int32_t arg, rtl::TObject* obj) = 0;  // slot 6
};

class TMulticastEvent : public rtl::TInterfacedImpl<IMulticastEvent> {
 public:
  TMulticastEvent() = default;
  TMulticastEvent(const TMulticastEvent&) = delete;
  TMulticastEvent& operator=(const TMulticastEvent&) = delete;

  void Add(const TMulticastHandler& handler) override;
  void Remove(const TMulticastHandler& handler) override;
  void Fire(int32_t arg, rtl::TObject* obj) override;
  void FireAndFree(int32_t arg, rtl::TObject* obj) override;

  int32_t Count() const { return FMethods.Count(); }

 private:
  TMethodList FMethods;
};
