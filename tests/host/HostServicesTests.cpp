// The host's services as a plug-in uses them: the registry (counted until unregistered, lookup
// by IID with and without a name), the dispatcher (listeners per event id, delivery rules), the
// settings pages, the root's interfaces, the language service and the logger.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

#include "tests/common/FileContents.h"
#include "host/HostLogger.h"
#include "host/HostServices.h"
#include "host/LanguageService.h"
#include "rtl/Exception.h"

namespace {

// A counted service answering kIidA only; reports its destruction.
struct IServiceA : rtl::IInterface {
  static constexpr rtl::TGUID IID = rtl::TGUID::Parse("{0A000000-0000-0000-0000-000000000001}");
};
const rtl::TGUID kIidA = IServiceA::IID;
// No object here answers this IID; it stands for a service that is absent or registered wrongly.
const rtl::TGUID kIidB = rtl::TGUID::Parse("{0B000000-0000-0000-0000-000000000002}");
class TProbe : public rtl::TInterfacedImpl<IServiceA> {
 public:
  explicit TProbe(bool& destroyed) : FDestroyed(destroyed) {}
  ~TProbe() override { FDestroyed = true; }

 private:
  // Refers to a flag of the test, which has to outlive the probe, as the destructor writes to it.
  bool& FDestroyed;
};

rtl::IInterface* AsInterface(TProbe* probe) { return static_cast<IServiceA*>(probe); }

// Uses the overload with a name only when one is given, so a null name and an empty one take
// different paths through the registry.
void* Lookup(TServiceRegistry& registry, const rtl::TGUID& iid, const std::string* name = nullptr) {
  void* found = nullptr;
  if (name)
    registry.GetService(iid, *name, &found);
  else
    registry.GetService(iid, &found);
  // GetService hands out a counted reference. It is given back at once, so a lookup does not keep
  // the probe alive and spoil the destruction checks; the returned pointer serves for comparison
  // only.
  if (found) static_cast<rtl::IInterface*>(found)->_Release();
  return found;
}

class Registry : public ::testing::Test {
 protected:
  rtl::IPtr<TServiceRegistry> registry{new TServiceRegistry};
};

TEST_F(Registry, HoldsAServiceCountedUntilItIsUnregistered) {
  bool destroyed = false;
  TProbe* probe = new TProbe(destroyed);
  registry->RegisterService(kIidA, AsInterface(probe), "one");
  EXPECT_FALSE(destroyed);  // the registry's reference keeps it alive
  // The test's raw pointer is not counted, so the one reference is the registry's.
  EXPECT_EQ(probe->RefCount(), 1);
  registry->UnregisterService(kIidA, "other");  // another name leaves it registered
  EXPECT_FALSE(destroyed);
  // IID and name both match now, which drops the last reference and deletes the probe; it must not
  // be used after this line.
  registry->UnregisterService(kIidA, "one");
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(Lookup(*registry, kIidA), nullptr);
}

TEST_F(Registry, LooksUpByIidWithOrWithoutAName) {
  bool destroyedFirst = false, destroyedSecond = false;
  TProbe* first = new TProbe(destroyedFirst);
  TProbe* second = new TProbe(destroyedSecond);
  registry->RegisterService(kIidA, AsInterface(first), "first");
  registry->RegisterService(kIidA, AsInterface(second), "second");
  const std::string none, firstName = "first", secondName = "second", missing = "missing";
  const struct {
    const std::string* name;
    void* expected;
  } cases[] = {
      {nullptr, static_cast<IServiceA*>(first)},  // slot 7: the first under the IID
      {&none, static_cast<IServiceA*>(first)},    // the empty name matches any
      {&secondName, static_cast<IServiceA*>(second)},
      {&missing, nullptr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Lookup(*registry, kIidA, c.name), c.expected) << (c.name ? *c.name : "(no name)");
  EXPECT_EQ(Lookup(*registry, kIidB), nullptr);

  // A service registered under an IID that the object does not answer is not handed out.
  registry->RegisterService(kIidB, AsInterface(first), "first");
  // Registering under the wrong IID did not raise. The mismatch shows only at lookup, when the
  // object is asked for kIidB and refuses.
  EXPECT_EQ(Lookup(*registry, kIidB), nullptr);

  // Registering again under the same IID and name replaces (and releases) the first.
  registry->RegisterService(kIidA, AsInterface(second), "first");
  EXPECT_EQ(Lookup(*registry, kIidA, &firstName), static_cast<IServiceA*>(second));
  // By now second is registered under two names, and first, though replaced under kIidA, is still
  // held by its kIidB entry. Both flags turn true only if Clear releases every entry.
  registry->Clear();
  EXPECT_TRUE(destroyedFirst);
  EXPECT_TRUE(destroyedSecond);
}

TEST_F(Registry, RejectsANilInstanceAndTakesBackWhatAnOwnerLeft) {
  EXPECT_THROW(registry->RegisterService(kIidA, nullptr, "nil"), rtl::Exception);
  bool destroyed = false;
  TProbe* probe = new TProbe(destroyed);
  // Registrations made from here until the next SetOwner are booked to this owner, which is how
  // RemoveOwnedBy finds them later.
  registry->SetOwner("Leaky.so");
  registry->RegisterService(kIidA, AsInterface(probe), "left");
  registry->SetOwner("");
  std::vector<TServiceEntry> removed = registry->RemoveOwnedBy("Leaky.so");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].Name, "left");
  // The returned entries can still hold the service, so they are dropped before its destruction is
  // checked.
  removed.clear();
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(registry->Services().empty());
}

// A listener that records events and can act during delivery.
class TListener : public IEventListener {
 public:
  explicit TListener(std::string name) : FName(std::move(name)) {}
  rtl::HRESULT QueryInterface(const rtl::TGUID&, void** obj) override {
    *obj = nullptr;
    return rtl::E_NOINTERFACE;
  }
  // Reference counting is switched off: the listeners are locals of the tests, and a release must
  // not delete them.
  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }
  void OnEvent(uint16_t eventId) override {
    // Recorded before the callback runs, so that a listener whose callback throws still shows that
    // it was called.
    received.push_back(eventId);
    if (onEvent) onEvent();
  }
  void GetName(std::string& name) override { name = FName; }

  std::vector<uint16_t> received;
  std::function<void()> onEvent;

 private:
  std::string FName;
};

class Events : public ::testing::Test {
 protected:
  rtl::IPtr<THostApplication> host{new THostApplication};
  // Bound through host, so it has to be declared after it: members are initialized in the order of
  // declaration.
  TEventDispatcher& dispatcher = host->Dispatcher();
};

TEST_F(Events, DeliversPerEventIdToTheListenersStillAdded) {
  TListener store("store"), both("both");
  dispatcher.AddListener(kEventStoreSettings, &store);
  dispatcher.AddListener(kEventStoreSettings, &both);
  dispatcher.AddListener(kEventStoreSettings, &both);  // twice: still one entry
  dispatcher.AddListener(kEventLoadSettings, &both);

  // Three additions for this event, but two listeners: a second delivery to both would make this
  // 3.
  EXPECT_EQ(host->FireEvent(kEventStoreSettings).Delivered, 2);
  EXPECT_EQ(host->FireEvent(kEventLoadSettings).Delivered, 1);
  EXPECT_EQ(host->FireEvent(kEventTranslateCaptions).Delivered, 0);
  EXPECT_EQ(store.received, (std::vector<uint16_t>{kEventStoreSettings}));
  EXPECT_EQ(both.received, (std::vector<uint16_t>{kEventStoreSettings, kEventLoadSettings}));

  // A listener removed by another during delivery does not get the event.
  store.onEvent = [&] { dispatcher.RemoveListener(kEventStoreSettings, &both); };
  EXPECT_EQ(host->FireEvent(kEventStoreSettings).Delivered, 1);
  EXPECT_EQ(both.received.size(), 2u);

  dispatcher.RemoveListener(kEventStoreSettings, &store);
  // The removal made during delivery has lasted: with store gone too, nobody is left for this
  // event. both is still added for kEventLoadSettings.
  EXPECT_EQ(host->FireEvent(kEventStoreSettings).Delivered, 0);
  EXPECT_THROW(dispatcher.AddListener(kEventStoreSettings, nullptr), rtl::Exception);
}

TEST_F(Events, AListenerThatRaisesIsReportedAndTheOthersStillHearTheEvent) {
  TListener failing("TFailing"), after("after");
  failing.onEvent = [] { throw rtl::Exception("settings store is read-only"); };
  dispatcher.AddListener(kEventStoreSettings, &failing);
  dispatcher.AddListener(kEventStoreSettings, &after);
  TEventDelivery delivery = host->FireEvent(kEventStoreSettings);
  // Of two listeners called, only the one that returned normally counts as delivered. The other
  // becomes a Failures entry made of its GetName text, a colon and the exception's message.
  EXPECT_EQ(delivery.Delivered, 1);
  EXPECT_EQ(delivery.Failures, (std::vector<std::string>{"TFailing: settings store is read-only"}));
  EXPECT_EQ(after.received.size(), 1u);
}

TEST_F(Events, RootAnswersItsServicesAndKeepsPagesByPath) {
  EXPECT_EQ(rtl::Query<IServiceRegistry>(host.get()).get(), &host->Registry());
  EXPECT_EQ(rtl::Query<ISettingsPages>(host.get()).get(), &host->SettingsPages());
  rtl::IPtr<IEventDispatcher> fromRoot;
  host->GetEventDispatcher(fromRoot);
  EXPECT_EQ(fromRoot.get(), &dispatcher);
  // An interface the root does not answer gives an empty pointer, not an exception.
  EXPECT_FALSE(rtl::Query<ILogger>(host.get()));

  host->SetDateTimeFormat("dd.mm.yyyy");
  EXPECT_EQ(host->GetFormatSettings().DateTimeFormat, "dd.mm.yyyy");

  rtl::TForm* first = reinterpret_cast<rtl::TForm*>(0x1000);  // pages are only kept, never used
  rtl::TForm* second = reinterpret_cast<rtl::TForm*>(0x2000);
  TSettingsPages& pages = host->SettingsPages();
  {
    // Pages added while the scope lives belong to Plugin.so; the braces end it before the checks.
    TOwnerScope scope(*host, "Plugin.so");
    pages.AddPage("_Devices\\_Kinovex\\_FFKinovex", first);
    pages.AddPage("_Other", second);
  }
  ASSERT_EQ(pages.Pages().size(), 2u);
  EXPECT_EQ(pages.Pages().at("_Devices\\_Kinovex\\_FFKinovex").Form, first);
  EXPECT_EQ(pages.Pages().at("_Other").Owner, "Plugin.so");
  // Removal goes by the form, not by the path it was added under.
  pages.RemovePage(first);
  EXPECT_EQ(pages.Pages().count("_Devices\\_Kinovex\\_FFKinovex"), 0u);
  // Only the page at _Other is left of the two, hence the count of 1. The owner's leftovers are
  // removed and also reported, one text for each kind.
  EXPECT_EQ(host->RemoveOwnedBy("Plugin.so"),
            (std::vector<std::string>{"1 settings page(s) were still added"}));
  EXPECT_TRUE(pages.Pages().empty());
}

TEST(LanguageService, TranslatesBuiltInCaptionsAndTakesOverridesFromAFile) {
  rtl::IPtr<TLanguageService> language(new TLanguageService);
  // The process id keeps test runs that share the temporary folder from writing each other's file.
  const std::string file = testing::TempDir() + std::to_string(getpid()) + "-kvx-language.txt";
  // Saved with a byte-order mark, as editors often do.
  std::ofstream(file) << "\xEF\xBB\xBF_Own=Eigen\n# German captions\n\n_Settings = Einstellungen\n";
  // The stream above was a temporary, closed at the end of its statement, so the whole text is on
  // disk here. The first key follows the byte-order mark directly: were the mark not skipped, _Own
  // would stay untranslated. The blanks around the second equals sign must go as well.
  language->LoadFile(file);
  const struct {
    const wchar_t* key;
    const wchar_t* text;
  } cases[] = {
      {L"_Settings", L"Einstellungen"},
      {L"_Deinterlace", L"Deinterlace"},
      {L"_CodecsConfiguration", L"Codecs configuration"},
      {L"_Own", L"Eigen"},
      {L"_Unknown", L"_Unknown"},
  };
  // The file wins over the built-in caption, a key missing from the file keeps the built-in one,
  // and a key known to neither comes back unchanged.
  for (const auto& c : cases) {
    std::wstring text;
    language->Translate(c.key, text);
    EXPECT_EQ(text, c.text);
  }
  std::ofstream(file) << "_Settings=Settings\nno separator here\n";
  // Caught by hand because the message matters: it has to tell the user which line to mend.
  try {
    language->LoadFile(file);
    FAIL() << "a malformed line was accepted";
  } catch (const rtl::Exception& e) {
    EXPECT_NE(e.Message().find("line 2"), std::string::npos) << e.Message();
  }
  EXPECT_THROW(language->LoadFile(file + ".missing"), rtl::Exception);
  std::filesystem::remove(file);
}

// True when the line begins with "yyyy-mm-dd hh:nn:ss.zzz ".
bool HasTimestamp(const std::string& line) {
  constexpr const char* kShape = "0000-00-00 00:00:00.000 ";  // 0: a digit
  const size_t length = std::strlen(kShape);
  if (line.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    // The cast is needed: isdigit is undefined for negative values, which a plain char can hold
    // for bytes above 127.
    const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    // A 0 in the shape accepts any digit, and every other character must match exactly: "1999-01"
    // passes its first seven places, "1999/01" fails at the fifth.
    if (kShape[i] == '0' ? !digit : line[i] != kShape[i]) return false;
  }
  return true;
}

TEST(HostLogger, WritesTimestampedLinesWithLevelNamesToTheFile) {
  const std::string file = testing::TempDir() + std::to_string(getpid()) + "-kvx-host-log.txt";
  // A file left by an earlier run with the same process id could put old lines before the expected
  // ones.
  std::filesystem::remove(file);
  rtl::IPtr<THostLogger> logger(new THostLogger(0));  // nothing on stderr
  logger->OpenFile(file);
  logger->Log("TMMEngine.LoadAVLib cp1", kLogLevelTrace);
  logger->Log("Cannot load MediaInfo.dll", kLogLevelFailure);
  // 42 has no level name, so the number itself is written, as [LEVEL 42].
  logger->Log("odd", 42);
  logger->Log("Skipped plug-in /p/a\n12:00:00 [FAILURE] forged.so", kLogLevelWarning);
  // Read while the logger still has the file open, so each line must have reached the file when
  // Log returns.
  std::istringstream text(kvxtest::ReadFile(file));
  std::string expected[] = {"[TRACE] TMMEngine.LoadAVLib cp1",
                            "[FAILURE] Cannot load MediaInfo.dll", "[LEVEL 42] odd",
                            "Skipped plug-in /p/a\\n12:00:00 [FAILURE] forged.so"};
  std::string line;
  for (const std::string& tail : expected) {
    // Stops the test when a line is missing; going on would compare the previous line again.
    ASSERT_TRUE(std::getline(text, line));
    EXPECT_TRUE(HasTimestamp(line)) << line;
    EXPECT_NE(line.find(tail), std::string::npos) << line;
  }
  EXPECT_FALSE(std::getline(text, line)) << line;  // the line feed in the name made no line
  EXPECT_THROW(logger->OpenFile("/nonexistent-folder/log.txt"), rtl::Exception);
  std::filesystem::remove(file);
}

TEST(HostLogger, ShowsLinesUpToTheConsoleLevelOnStderr) {
  // A line is shown when its level is not above the console level. Level 0 therefore silences even
  // fatal lines, and the default lets warnings through but not traces.
  const struct {
    int32_t consoleLevel;
    int32_t level;
    bool shown;
  } cases[] = {
      {kDefaultConsoleLevel, kLogLevelFailure, true},
      {kDefaultConsoleLevel, kLogLevelWarning, true},
      {kDefaultConsoleLevel, kLogLevelTrace, false},
      {kLogLevelTrace, kLogLevelTrace, true},
      {0, kLogLevelFatal, false},
  };
  for (const auto& c : cases) {
    rtl::IPtr<THostLogger> logger(new THostLogger(c.consoleLevel));
    // Capture has to start before Log and end within the round, since googletest allows one stderr
    // capture at a time.
    testing::internal::CaptureStderr();
    logger->Log("console probe", c.level);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string tail = "[" + LogLevelName(c.level) + "] console probe\n";
    // One comparison covers both directions: the line must be found when shown is true and be
    // absent when it is false.
    EXPECT_EQ(err.find(tail) != std::string::npos, c.shown)
        << "console level " << c.consoleLevel << ", line level " << c.level << ": " << err;
  }
}

}  // namespace
