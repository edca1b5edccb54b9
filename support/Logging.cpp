// Logging facade: see Logging.h.
#include "support/Logging.h"

#include "contract/HostReferences.h"

void TNullLogger::Log(const std::string& /*message*/, int32_t /*level*/) {}

void GetLogger(rtl::IPtr<ILogger>& logger) {
  logger = nullptr;
  if (ServiceRegistry) logger = GetRegisteredService<ILogger>(ServiceRegistry.get());
  if (!logger) logger = rtl::IPtr<ILogger>(new TNullLogger);
}

void GetLanguageService(rtl::IPtr<ILanguageService>& service) {
  service = nullptr;
  if (ServiceRegistry) service = GetRegisteredService<ILanguageService>(ServiceRegistry.get(), "");
}
