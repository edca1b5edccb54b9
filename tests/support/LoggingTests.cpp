// The logging facade against the reference host's service registry: no registry, no logger,
// a logger registered later, and the language-service lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/HostServices.h"
#include "rtl/Interfaces.h"
#include "host/LanguageService.h"
#include "plugin/PluginInterfaces.h"
#include "support/Logging.h"

namespace {

// Keeps the lines it is given.
class TTestLogger : public rtl::TInterfacedImpl<ILogger> {
 public:
  void Log(const std::string& message, int32_t level) override {
    lines.push_back(std::to_string(level) + " " + message);
  }
  std::vector<std::string> lines;
};

void LogLine(const std::string& message, int32_t level) {
  rtl::IPtr<ILogger> logger;
  GetLogger(logger);
  ASSERT_TRUE(logger);
  logger->Log(message, level);
}

// Installs a fresh host registry as the module's service registry for one test.
class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_ = new TServiceRegistry;
    ServiceRegistry = rtl::IPtr<IServiceRegistry>(registry_);
  }
  void TearDown() override { ServiceRegistry = nullptr; }
  TServiceRegistry* registry_ = nullptr;
};

TEST(LoggingWithoutRegistry, AnswersANullLoggerAndNoLanguageService) {
  ServiceRegistry = nullptr;
  EXPECT_NO_FATAL_FAILURE(LogLine("nobody listens", LOG_LEVEL_TRACE));
  rtl::IPtr<ILanguageService> language;
  GetLanguageService(language);
  EXPECT_FALSE(language);
}

TEST_F(LoggingTest, LoggerRegisteredLaterIsUsedFromThenOn) {
  LogLine("before", LOG_LEVEL_TRACE);  // no logger yet: discarded silently
  rtl::IPtr<TTestLogger> logger(new TTestLogger);
  registry_->RegisterService(ILogger::IID, static_cast<ILogger*>(logger.get()), "");
  LogLine("TMMEngine.LoadAVLib cp1", LOG_LEVEL_TRACE);
  LogLine("VIDEO NOT LOADED: ", LOG_LEVEL_FAILURE);
  EXPECT_EQ(logger->lines,
            (std::vector<std::string>{"4 TMMEngine.LoadAVLib cp1", "2 VIDEO NOT LOADED: "}));
  registry_->UnregisterService(ILogger::IID, "");
  LogLine("after", LOG_LEVEL_TRACE);
  EXPECT_EQ(logger->lines.size(), 2u);
}

TEST_F(LoggingTest, LanguageServiceIsLookedUpByItsIdentity) {
  rtl::IPtr<ILanguageService> language;
  GetLanguageService(language);
  EXPECT_FALSE(language);
  registry_->RegisterService(ILanguageService::IID,
                             static_cast<ILanguageService*>(new TLanguageService), "");
  GetLanguageService(language);
  ASSERT_TRUE(language);
  std::wstring text;
  language->Translate(L"_Settings", text);
  EXPECT_EQ(text, L"Settings");
}

}  // namespace
