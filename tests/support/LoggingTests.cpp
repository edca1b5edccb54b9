// The logging facade against a test host's service registry: no registry, no logger, a logger
// registered later, and the language-service lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/PluginInterfaces.h"
#include "support/Logging.h"

namespace {

// A counted test-host object implementing host interface I.
template <class I>
class TTestService : public rtl::TInterfacedObject, public I {
 public:
  rtl::HRESULT QueryInterface(const rtl::TGUID& iid, void** obj) override {
    return TInterfacedObject::QueryInterface(iid, obj);
  }
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }

 protected:
  rtl::HRESULT GetInterface(const rtl::TGUID& iid, void** obj) override {
    return rtl::LookupInterface(iid, obj, {KVX_INTERFACE_ENTRY(I)});
  }
};

// The host's service registry: services by IID and name, each held by a counted reference.
class TTestRegistry : public TTestService<IServiceRegistry> {
 public:
  void RegisterService(const rtl::TGUID& iid, rtl::IInterface* instance,
                       const std::string& name) override {
    services_.push_back({iid.ToString(), name, rtl::IPtr<rtl::IInterface>(instance)});
  }
  void UnregisterService(const rtl::TGUID& iid, const std::string& name) override {
    std::erase_if(services_,
                  [&](const TEntry& e) { return e.iid == iid.ToString() && e.name == name; });
  }
  void GetService(const rtl::TGUID& iid, void** instance) override { Find(iid, nullptr, instance); }
  void GetService(const rtl::TGUID& iid, const std::string& name, void** instance) override {
    Find(iid, &name, instance);
  }

 private:
  struct TEntry {
    std::string iid;
    std::string name;
    rtl::IPtr<rtl::IInterface> service;
  };
  // The first service under iid (and name, when one is given), asked for that interface.
  void Find(const rtl::TGUID& iid, const std::string* name, void** instance) {
    *instance = nullptr;
    for (const TEntry& e : services_)
      if (e.iid == iid.ToString() && (!name || e.name == *name)) {
        e.service->QueryInterface(iid, instance);
        return;
      }
  }
  std::vector<TEntry> services_;
};

class TTestLogger : public TTestService<ILogger> {
 public:
  void Log(const std::string& message, int32_t level) override {
    lines.push_back(std::to_string(level) + " " + message);
  }
  std::vector<std::string> lines;
};

class TTestLanguage : public TTestService<ILanguageService> {
 public:
  void Translate(const std::wstring& key, std::wstring& text) override { text = L"[" + key + L"]"; }
};

void LogLine(const std::string& message, int32_t level) {
  rtl::IPtr<ILogger> logger;
  GetLogger(logger);
  ASSERT_TRUE(logger);
  logger->Log(message, level);
}

// Installs a fresh registry as the module's service registry for one test.
class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_ = new TTestRegistry;
    ServiceRegistry = rtl::IPtr<IServiceRegistry>(registry_);
  }
  void TearDown() override { ServiceRegistry = nullptr; }
  TTestRegistry* registry_ = nullptr;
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
                             static_cast<ILanguageService*>(new TTestLanguage), "");
  GetLanguageService(language);
  ASSERT_TRUE(language);
  std::wstring text;
  language->Translate(L"_Settings", text);
  EXPECT_EQ(text, L"[_Settings]");
}

}  // namespace
