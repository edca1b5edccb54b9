// COM-style interface base shared by the host and the plug-in.
//
// An interface is an abstract struct whose virtual functions follow a fixed slot order:
// QueryInterface, _AddRef, _Release first, then the interface's own operations (unlisted slots
// are kept as placeholders so that the order matches what the other side was built against).
// Interfaces have no virtual destructor: objects are freed by their owner or by _Release.
// Each interface that can be asked for carries `static constexpr rtl::TGUID IID`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace rtl {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

// A 128-bit interface identity, written "{C843C5A0-4297-489A-83FD-1C33CB80E8B4}".
struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  // Parses the text form at compile time; a malformed text does not compile.
  static consteval TGUID Parse(std::string_view text) {
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' ||
        text[14] != '-' || text[19] != '-' || text[24] != '-')
      throw "malformed GUID text";
    TGUID g;
    g.D1 = static_cast<uint32_t>(Hex(text, 1, 8));
    g.D2 = static_cast<uint16_t>(Hex(text, 10, 4));
    g.D3 = static_cast<uint16_t>(Hex(text, 15, 4));
    g.D4[0] = static_cast<uint8_t>(Hex(text, 20, 2));
    g.D4[1] = static_cast<uint8_t>(Hex(text, 22, 2));
    for (int i = 0; i < 6; ++i) g.D4[2 + i] = static_cast<uint8_t>(Hex(text, 25 + 2 * i, 2));
    return g;
  }

  friend constexpr bool operator==(const TGUID& a, const TGUID& b) {
    if (a.D1 != b.D1 || a.D2 != b.D2 || a.D3 != b.D3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.D4[i] != b.D4[i]) return false;
    return true;
  }

  // The text form, upper-case hex in braces.
  std::string ToString() const;

 private:
  static consteval uint64_t Hex(std::string_view text, size_t at, size_t count) {
    uint64_t v = 0;
    for (size_t i = at; i < at + count; ++i) {
      char c = text[i];
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                       : throw "bad hex digit in GUID";
      v = v * 16 + static_cast<uint64_t>(d);
    }
    return v;
  }
};

// The root of every interface.
struct IInterface {
  static constexpr TGUID IID = TGUID::Parse("{00000000-0000-0000-C000-000000000046}");
  virtual HRESULT QueryInterface(const TGUID& iid, void** obj) = 0;  // slot 0
  virtual int32_t _AddRef() = 0;                                     // slot 1
  virtual int32_t _Release() = 0;                                    // slot 2
};

// A counted interface reference (an interface variable): AddRef on copy, Release on
// reset. Works with any interface type, including host interfaces.
template <class T>
class IPtr {
 public:
  IPtr() = default;
  IPtr(std::nullptr_t) {}
  explicit IPtr(T* p) : FP(p) {
    if (FP) FP->_AddRef();
  }
  IPtr(const IPtr& o) : IPtr(o.FP) {}
  IPtr(IPtr&& o) noexcept : FP(std::exchange(o.FP, nullptr)) {}
  template <class U>
  IPtr(const IPtr<U>& o) : IPtr(static_cast<T*>(o.get())) {}
  ~IPtr() { reset(); }
  IPtr& operator=(const IPtr& o) {
    IPtr(o).swap(*this);
    return *this;
  }
  IPtr& operator=(IPtr&& o) noexcept {
    IPtr(std::move(o)).swap(*this);
    return *this;
  }
  IPtr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }

  // Takes over a reference that the callee already counted (an "out" parameter).
  static IPtr Adopt(T* p) {
    IPtr r;
    r.FP = p;
    return r;
  }
  // For out parameters: releases what is held and answers the slot to fill.
  T** put() {
    reset();
    return &FP;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

  void reset() {
    if (T* p = std::exchange(FP, nullptr)) p->_Release();
  }
  void swap(IPtr& o) noexcept { std::swap(FP, o.FP); }
  T* get() const { return FP; }
  T* operator->() const { return FP; }
  T& operator*() const { return *FP; }
  explicit operator bool() const { return FP != nullptr; }
  friend bool operator==(const IPtr& a, const IPtr& b) { return a.FP == b.FP; }

 private:
  T* FP = nullptr;
};

// Asks `from` for interface T; answers an empty reference when it is not implemented.
template <class T, class From>
IPtr<T> Query(From* from) {
  IPtr<T> result;
  if (from && from->QueryInterface(T::IID, result.put_void()) != S_OK) result.reset();
  return result;
}
template <class T, class From>
IPtr<T> Query(const IPtr<From>& from) {
  return Query<T>(from.get());
}

// Like Query, but a missing interface raises EIntfCastError ("Interface not supported"), as an
// "as" cast does.
[[noreturn]] void RaiseIntfCastError();
template <class T, class From>
IPtr<T> As(From* from) {
  IPtr<T> result = Query<T>(from);
  if (!result) RaiseIntfCastError();
  return result;
}
template <class T, class From>
IPtr<T> As(const IPtr<From>& from) {
  return As<T>(from.get());
}

// The root object class: a virtual destructor and the class name (used by GetName answers).
class TObject {
 public:
  virtual ~TObject();
  // The dynamic class's name without namespace, e.g. "TFFKinovexContext".
  std::string ClassName() const;
};

// One row of a class's interface table: the IID and the interface pointer it answers.
struct TInterfaceEntry {
  TGUID IID;
  void* Instance;
};

// Looks iid up in a class's interface table; IInterface's IID answers the first row.
// Answers S_OK or E_NOINTERFACE with *obj set to nullptr. Does not AddRef.
HRESULT LookupInterface(const TGUID& iid, void** obj, std::initializer_list<TInterfaceEntry> table);

// Row helper: KVX_INTERFACE_ENTRY(IFoo) inside a member function of a class implementing IFoo.
#define KVX_INTERFACE_ENTRY(I) \
  ::rtl::TInterfaceEntry { I::IID, static_cast<void*>(static_cast<I*>(this)) }

// Reference-counted interfaced object (TInterfacedObject): freed when its count drops to 0.
// Derived classes answer their interfaces through GetInterface (their interface table).
class TInterfacedObject : public TObject, public IInterface {
 public:
  HRESULT QueryInterface(const TGUID& iid, void** obj) override;
  int32_t _AddRef() override;
  int32_t _Release() override;
  int32_t RefCount() const { return FRefCount; }

 protected:
  // The class's interface table; the default answers IInterface only.
  virtual HRESULT GetInterface(const TGUID& iid, void** obj);

 private:
  int32_t FRefCount = 0;  // changed only through _AddRef/_Release (atomically)
};

// TInterfacedImpl<I>: a reference-counted object implementing one interface I (answering I and
// IInterface); the base of the host's services, the null logger and the multicast event. A class
// answering more interfaces overrides GetInterface with a longer table.
template <class I>
class TInterfacedImpl : public TInterfacedObject, public I {
 public:
  HRESULT QueryInterface(const TGUID& iid, void** obj) override {
    return TInterfacedObject::QueryInterface(iid, obj);
  }
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }

 protected:
  HRESULT GetInterface(const TGUID& iid, void** obj) override {
    return LookupInterface(iid, obj, {KVX_INTERFACE_ENTRY(I)});
  }
};

}  // namespace rtl
