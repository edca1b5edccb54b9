// The plug-in's logging facade and language-service lookup. The shell, the settings page and
// the engine call GetLogger for every message (on the host's main thread) and release the
// logger right after: nothing is cached, so a logger that the host registers later is used from
// then on, and without one the message goes to a logger that discards it.
#pragma once

#include <cstdint>
#include <string>

#include "contract/HostInterfaces.h"
#include "rtl/Interfaces.h"

// A logger that discards everything; lives as long as a reference to it exists.
class TNullLogger : public rtl::TInterfacedImpl<ILogger> {
 public:
  void Log(const std::string& message, int32_t level) override;
};

// Answers the host's registered ILogger, or a new TNullLogger when there is no service registry
// or no logger registered: always a usable logger.
void GetLogger(rtl::IPtr<ILogger>& logger);

// One message to the logger GetLogger answers, fetched for this message and released after it.
void LogMessage(const std::string& message, int32_t level);

// Answers the host's registered ILanguageService, or nil.
void GetLanguageService(rtl::IPtr<ILanguageService>& service);
