// TMulticastEvent: see MulticastEvent.h.
#include "support/MulticastEvent.h"

#include <bit>

namespace {

// The list stores the handler's code as a method pointer of another signature: the same
// representation, converted back unchanged before it is called.
TMethod ToMethod(const TMulticastHandler& handler) {
  return TMethod{std::bit_cast<TMethodCode>(handler.Code), handler.Data};
}

TMulticastHandler ToHandler(const TMethod& method) {
  return TMulticastHandler{std::bit_cast<TMulticastHandler::TCode>(method.Code), method.Data};
}

}  // namespace

void TMulticastEvent::Add(const TMulticastHandler& handler) { FMethods.Add(ToMethod(handler)); }

void TMulticastEvent::Remove(const TMulticastHandler& handler) {
  FMethods.Remove(ToMethod(handler));
}

void TMulticastEvent::Fire(int32_t arg, rtl::TObject* obj) {
  // The count is taken once: a handler that removes entries makes the last indices fail with
  // "Index out of bounds", which the guard swallows like any handler's exception.
  const int32_t count = FMethods.Count();
  for (int32_t i = 0; i < count; ++i) {
    try {
      ToHandler(FMethods.Get(i))(arg, obj);
    } catch (...) {
    }
  }
}

void TMulticastEvent::FireAndFree(int32_t arg, rtl::TObject* obj) {
  Fire(arg, obj);
  delete obj;
}
