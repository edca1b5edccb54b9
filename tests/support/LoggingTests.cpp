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
    FRegistry = new TServiceRegistry;
    gServiceRegistry = rtl::IPtr<IServiceRegistry>(FRegistry);
  }
  void TearDown() override { gServiceRegistry = nullptr; }
  TServiceRegistry* FRegistry = nullptr;
};

TEST(LoggingWithoutRegistry, AnswersANullLoggerAndNoLanguageService) {
  gServiceRegistry = nullptr;
  EXPECT_NO_FATAL_FAILURE(LogLine("nobody listens", kLogLevelTrace));
  rtl::IPtr<ILanguageService> language;
  GetLanguageService(language);
  EXPECT_FALSE(language);
}

TEST_F(LoggingTest, LoggerRegisteredLaterIsUsedFromThenOn) {
  LogLine("before", kLogLevelTrace);  // no logger yet: discarded silently
  rtl::IPtr<TTestLogger> logger(new TTestLogger);
  FRegistry->RegisterService(ILogger::IID, static_cast<ILogger*>(logger.get()), "");
  LogLine("TMMEngine.LoadAVLib cp1", kLogLevelTrace);
  LogLine("VIDEO NOT LOADED: ", kLogLevelFailure);
  EXPECT_EQ(logger->lines,
            (std::vector<std::string>{"4 TMMEngine.LoadAVLib cp1", "2 VIDEO NOT LOADED: "}));
  FRegistry->UnregisterService(ILogger::IID, "");
  LogLine("after", kLogLevelTrace);
  EXPECT_EQ(logger->lines.size(), 2u);
}

TEST_F(LoggingTest, LanguageServiceIsLookedUpByItsIdentity) {
  rtl::IPtr<ILanguageService> language;
  GetLanguageService(language);
  EXPECT_FALSE(language);
  FRegistry->RegisterService(ILanguageService::IID,
                             static_cast<ILanguageService*>(new TLanguageService), "");
  GetLanguageService(language);
  ASSERT_TRUE(language);
  std::wstring text;
  language->Translate(L"_Settings", text);
  EXPECT_EQ(text, L"Settings");
}

}  // namespace
