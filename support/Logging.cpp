// Logging facade: see Logging.h.
#include "support/Logging.h"

#include "contract/HostReferences.h"

// Looks up host services through gServiceRegistry on every call; a missing logger is replaced by
// this discarding one, a missing language service stays null.
void TNullLogger::Log(const std::string& /*message*/, int32_t /*level*/) {}

void GetLogger(rtl::IPtr<ILogger>& logger) {
  logger = nullptr;
  if (gServiceRegistry) logger = GetRegisteredService<ILogger>(gServiceRegistry.get());
  // Covers both a null registry and an empty lookup, so LogMessage needs no null check.
  if (!logger) logger = rtl::IPtr<ILogger>(new TNullLogger);
}

void LogMessage(const std::string& message, int32_t level) {
  rtl::IPtr<ILogger> logger;
  GetLogger(logger);
  logger->Log(message, level);
}

void GetLanguageService(rtl::IPtr<ILanguageService>& service) {
  // Without a registry the caller gets null, not whatever reference it passed in.
  service = nullptr;
  if (gServiceRegistry)
    service = GetRegisteredService<ILanguageService>(gServiceRegistry.get(), "");
}
