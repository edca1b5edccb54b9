// The host application's interfaces, as the plug-in sees them, and the plug-in's information
// interface that the host reads. Shared by the plug-in and every host (kinovex-host, tests).
//
// Slot order is the contract: QueryInterface, _AddRef, _Release (slots 0-2) come from
// rtl::IInterface, then the slots below in order. Slots the plug-in never calls are kept as
// placeholders (SlotN) so that the listed ones stay at their numbers.
//
// Out parameters: a typed out is an rtl::IPtr<T>& that the callee fills; an out whose type is
// chosen by an IID is a void** that receives a counted pointer to that interface, or nullptr.
#pragma once

#include <cstdint>
#include <string>

#include "rtl/Interfaces.h"

namespace rtl {
class TForm;
class TStringList;
}  // namespace rtl

// Host event ids the plug-in listens to.
constexpr uint16_t kEventStoreSettings = 1319;      // the plug-in stores its settings
constexpr uint16_t kEventTranslateCaptions = 1321;  // forms translate their captions again
constexpr uint16_t kEventLoadSettings = 1323;       // the plug-in loads its settings

// Log levels the plug-in uses with ILogger.
constexpr int32_t kLogLevelFailure = 2;
constexpr int32_t kLogLevelTrace = 4;
// The steps of a set-up (which library folder was tried...), for the plug-in's developer.
constexpr int32_t kLogLevelDebug = 5;

// The host's format settings record; only DateTimeFormat (a FormatDateTime pattern) is read.
struct TFormatSettings {
  std::string DateTimeFormat = "yyyy.mm.dd hh:nn:ss";
  std::string ShortDateFormat = "yyyy.mm.dd";
  std::string LongTimeFormat = "hh:nn:ss";
  char DecimalSeparator = '.';
};

struct IEventListener;

// {083AF2A1-66A6-426C-9F54-36A5C2855CA4}
struct IEventDispatcher : rtl::IInterface {
  static constexpr rtl::TGUID IID = rtl::TGUID::Parse("{083AF2A1-66A6-426C-9F54-36A5C2855CA4}");
  virtual void AddListener(uint16_t eventId, IEventListener* listener) = 0;     // slot 3
  virtual void RemoveListener(uint16_t eventId, IEventListener* listener) = 0;  // slot 4
};

// Implemented by the plug-in object and the settings form; never reference-counted.
struct IEventListener : rtl::IInterface {
  virtual void OnEvent(uint16_t eventId) = 0;   // slot 3
  virtual void GetName(std::string& name) = 0;  // slot 4: the implementing class's name
};

// The root interface handed to Initialize.
struct IHostApplication : rtl::IInterface {
  virtual void Slot3() {}
  virtual void GetEventDispatcher(rtl::IPtr<IEventDispatcher>& dispatcher) = 0;  // slot 4
  virtual void Slot5() {}
  virtual void Slot6() {}
  virtual const TFormatSettings& GetFormatSettings() = 0;  // slot 7: host-owned record
};

// {C843C5A0-4297-489A-83FD-1C33CB80E8B4}
struct IServiceRegistry : rtl::IInterface {
  static constexpr rtl::TGUID IID = rtl::TGUID::Parse("{C843C5A0-4297-489A-83FD-1C33CB80E8B4}");
  virtual void Slot3() {}
  // The instance stays registered (held by a counted reference) until unregistered.
  virtual void RegisterService(const rtl::TGUID& iid, rtl::IInterface* instance,
                               const std::string& name) = 0;  // slot 4
  virtual void Slot5() {}
  virtual void UnregisterService(const rtl::TGUID& iid, const std::string& name) = 0;  // slot 6
  // *instance = a counted pointer to interface iid of a registered service, or nullptr.
  virtual void GetService(const rtl::TGUID& iid, void** instance) = 0;  // slot 7
  virtual void GetService(const rtl::TGUID& iid, const std::string& name,
                          void** instance) = 0;  // slot 8
};

// {8F8CCACC-8393-4002-834C-8F4B68AEF1E9}
struct ISettingsPages : rtl::IInterface {
  static constexpr rtl::TGUID IID = rtl::TGUID::Parse("{8F8CCACC-8393-4002-834C-8F4B68AEF1E9}");
  virtual void AddPage(const std::string& treePath, rtl::TForm* form) = 0;  // slot 3
  virtual void RemovePage(rtl::TForm* form) = 0;                            // slot 4
};

// {30C8212A-B514-4F7A-80EF-BBCEDCE309FB}
struct ILanguageService : rtl::IInterface {
  static constexpr rtl::TGUID IID = rtl::TGUID::Parse("{30C8212A-B514-4F7A-80EF-BBCEDCE309FB}");
  virtual void Translate(const std::wstring& key, std::wstring& text) = 0;  // slot 3
};

// {697B4A53-881B-4273-AE79-F118987ED198}
struct ILogger : rtl::IInterface {
  static constexpr rtl::TGUID IID = rtl::TGUID::Parse("{697B4A53-881B-4273-AE79-F118987ED198}");
  virtual void Log(const std::string& message, int32_t level) = 0;  // slot 3
};

// The plug-in's information service, registered under the module's file name.
// {8ED2FFA2-ECCD-4BAD-B3C1-5C6DCEC1A08D}
struct IPluginInfo : rtl::IInterface {
  static constexpr rtl::TGUID IID = rtl::TGUID::Parse("{8ED2FFA2-ECCD-4BAD-B3C1-5C6DCEC1A08D}");
  virtual void GetInfo(rtl::TStringList& lines) = 0;  // slot 3: appends its lines
};

// Fetches a registered service by IID (and name) as a counted, typed reference.
template <class T>
rtl::IPtr<T> GetRegisteredService(IServiceRegistry* registry) {
  void* raw = nullptr;
  if (registry) registry->GetService(T::IID, &raw);
  return rtl::IPtr<T>::Adopt(static_cast<T*>(raw));
}
template <class T>
rtl::IPtr<T> GetRegisteredService(IServiceRegistry* registry, const std::string& name) {
  void* raw = nullptr;
  if (registry) registry->GetService(T::IID, name, &raw);
  return rtl::IPtr<T>::Adopt(static_cast<T*>(raw));
}
