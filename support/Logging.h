// The plug-in's logging facade and language-service lookup. The shell, the settings page and
// the engine call GetLogger for every message (on the host's main thread) and release the
// logger right after: nothing is cached, so a logger that the host registers later is used from
// then on, and without one the message goes to a logger that discards it.
#pragma once

#include <cstdint>
#include <string>

#include "plugin/HostInterfaces.h"
#include "rtl/Interfaces.h"

// A logger that discards everything; lives as long as a reference to it exists.
class TNullLogger : public rtl::TInterfacedObject, public ILogger {
 public:
  rtl::HRESULT QueryInterface(const rtl::TGUID& iid, void** obj) override {
    return TInterfacedObject::QueryInterface(iid, obj);
  }
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }

  void Log(const std::string& message, int32_t level) override;

 protected:
  rtl::HRESULT GetInterface(const rtl::TGUID& iid, void** obj) override;
};

// Answers the host's registered ILogger, or a new TNullLogger when there is no service registry
// or no logger registered: always a usable logger.
void GetLogger(rtl::IPtr<ILogger>& logger);

// Answers the host's registered ILanguageService, or nil.
void GetLanguageService(rtl::IPtr<ILanguageService>& service);
