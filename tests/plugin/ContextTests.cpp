// The plug-in context in a test host: what Start registers and adds (IIDs, names, the page, the
// listeners), IPluginInfo through its interface, the settings moved between the registry store
// and the page on events 1319 and 1323, the captions on 1321, nothing delivered after Stop, and
// a host without settings pages.
#include <gtest/gtest.h>

#include "TestHost.h"
#include "engine/AVLibLocation.h"
#include "engine/MMEngine.h"
#include "plugin/FFKinovexCtx.h"
#include "plugin/FFKinovexSettingsFrm.h"
#include "rtl/Exception.h"
#include "rtl/StringList.h"
#include "support/ConfigManager.h"
#include "tests/common/ScratchRegistry.h"

namespace {

// Member order matters here. FScratch is built first because FRegistry takes it, and members are
// destroyed in reverse, so the folder outlives the registry and the host. TearDown runs before any
// of them goes, so the config manager is finalised while its folder still exists.
class Context : public ::testing::Test {
 protected:
  void SetUp() override { InitializeConfigManager(FScratch.File("Viewer")); }
  void TearDown() override { FinalizeConfigManager(); }

  // Reads the value as text with "(none)" as the default, so a test can tell a stored "0" from no
  // value at all, which a boolean read would blur.
  std::string StoredDeinterlace() {
    std::string value;
    ConfigStore::ReadString(csRegistry, kKinovexSection, kDeinterlaceKey, value, "(none)");
    return value;
  }

  kvxtest::TScratchFolder FScratch{"context"};
  kvxtest::TScratchRegistry FRegistry{FScratch};
  rtl::IPtr<TTestHost> FHost{new TTestHost(true)};
};

TEST_F(Context, StartRegistersAndAddsEverythingAndStopTakesItBack) {
  TFFKinovexContext context(FHost.get());
  context.Start();

  const auto& services = FHost->registry->services;
  // An assertion rather than an expectation, since the lines below index both entries; they also
  // fix the order, information service first and engine second.
  ASSERT_EQ(services.size(), 2u);
  EXPECT_TRUE(services[0].iid == IPluginInfo::IID);
  // The IID is compared as text too: the check against IPluginInfo::IID alone would still pass if
  // the constant itself were changed.
  EXPECT_EQ(services[0].iid.ToString(), "{8ED2FFA2-ECCD-4BAD-B3C1-5C6DCEC1A08D}");
  EXPECT_EQ(services[0].name, context.FPluginFileName);
  EXPECT_EQ(services[1].iid.ToString(), "{498B019E-2D3E-4E0C-B69D-3B24D4B6CF8B}");
  EXPECT_EQ(services[1].name, "FFKinovex");
  // This reference is held past Stop on purpose: it keeps the engine alive so that its count can
  // still be read after gMMEngine is null.
  rtl::IPtr<IMultimediaEngine> engine = rtl::Query<IMultimediaEngine>(services[1].instance);
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine.get(), static_cast<IMultimediaEngine*>(gMMEngine));
  EXPECT_FALSE(gMMEngine->FInitialized);  // the set-up is the host's call

  // The information service, reached from the registered object as the host does.
  rtl::IPtr<IPluginInfo> info = rtl::Query<IPluginInfo>(services[0].instance);
  ASSERT_TRUE(info);
  rtl::TStringList lines;
  lines.Add("host line");
  info->GetInfo(lines);
  EXPECT_EQ(lines.Items(), (std::vector<std::string>{"host line", context.FModulePath}));

  ASSERT_EQ(FHost->pages->pages.size(), 1u);
  EXPECT_EQ(FHost->pages->pages.begin()->first, "_Devices\\_Kinovex\\_FFKinovex");
  rtl::TForm* page = FHost->pages->pages.begin()->second;
  EXPECT_EQ(page, context.FForm.get());
  EXPECT_EQ(page->Left, 0);
  EXPECT_EQ(page->Top, 0);
  // Comparing whole vectors proves that exactly one listener is registered. The context takes the
  // two settings events itself, while the captions event goes straight to the form.
  EXPECT_EQ(FHost->dispatcher->listeners[kEventStoreSettings],
            std::vector<IEventListener*>{&context});
  EXPECT_EQ(FHost->dispatcher->listeners[kEventLoadSettings],
            std::vector<IEventListener*>{&context});
  EXPECT_EQ(FHost->dispatcher->listeners[kEventTranslateCaptions],
            std::vector<IEventListener*>{context.FForm.get()});

  context.Stop();
  EXPECT_TRUE(FHost->registry->services.empty());
  EXPECT_TRUE(FHost->pages->pages.empty());
  EXPECT_EQ(context.FForm, nullptr);
  for (uint16_t id : {kEventStoreSettings, kEventLoadSettings, kEventTranslateCaptions})
    EXPECT_EQ(FHost->dispatcher->Count(id), 0) << id;
  EXPECT_EQ(gMMEngine, nullptr);
  // A count above 1 would mean that Stop left a reference behind, in the registry or in the
  // context.
  EXPECT_EQ(static_cast<TMMEngine*>(engine.get())->RefCount(), 1);  // only this test's reference
}

TEST_F(Context, SettingsEventsMoveDeinterlaceBetweenTheStoreAndThePage) {
  TFFKinovexContext context(FHost.get());
  context.Start();
  EXPECT_TRUE(context.FForm->cbDeinterlace->Checked);  // no stored value: the default

  ConfigStore::WriteBool(csRegistry, kKinovexSection, kDeinterlaceKey, false);
  EXPECT_EQ(FHost->dispatcher->Fire(kEventLoadSettings), 1);
  EXPECT_FALSE(context.FForm->cbDeinterlace->Checked);

  // The box is set against the stored false, so the "1" can only come from this event; the second
  // round proves the other direction.
  context.FForm->cbDeinterlace->Checked = true;
  EXPECT_EQ(FHost->dispatcher->Fire(kEventStoreSettings), 1);
  EXPECT_EQ(StoredDeinterlace(), "1");
  context.FForm->cbDeinterlace->Checked = false;
  FHost->dispatcher->Fire(kEventStoreSettings);
  EXPECT_EQ(StoredDeinterlace(), "0");

  context.Stop();
  // The store now holds true while the page last held false, so a listener surviving Stop would
  // show up as "0".
  ConfigStore::WriteBool(csRegistry, kKinovexSection, kDeinterlaceKey, true);
  EXPECT_EQ(FHost->dispatcher->Fire(kEventStoreSettings), 0);
  EXPECT_EQ(FHost->dispatcher->Fire(kEventLoadSettings), 0);
  EXPECT_EQ(StoredDeinterlace(), "1");
  // Calls the handler directly, past the dispatcher, so it is the context's own handling of a null
  // FForm that is tested.
  context.OnEvent(kEventStoreSettings);  // without the page there is nothing to store
  EXPECT_EQ(StoredDeinterlace(), "1");
}

TEST_F(Context, CaptionsAreTranslatedAgainOnTheirEvent) {
  // The service has to be registered before Start, which already translates the captions once.
  rtl::IPtr<TTestLanguage> language(new TTestLanguage);
  FHost->registry->RegisterService(ILanguageService::IID,
                                   static_cast<ILanguageService*>(language.get()), "test");
  TFFKinovexContext context(FHost.get());
  context.Start();
  EXPECT_EQ(context.FForm->Caption, L"T:_Settings");
  EXPECT_EQ(context.FForm->cbDeinterlace->Caption, L"T:_Deinterlace");
  language->prefix = L"U:";
  EXPECT_EQ(FHost->dispatcher->Fire(kEventTranslateCaptions), 1);
  // "U:_Settings" rather than "U:T:_Settings": the second pass starts from the original text, not
  // from the caption already translated.
  EXPECT_EQ(context.FForm->Caption, L"U:_Settings");
  EXPECT_EQ(context.FForm->cbDeinterlace->Caption, L"U:_Deinterlace");
  EXPECT_EQ(context.FForm->lblAV->Caption, L"AV libs 64-Bit");  // the label is not translated
  context.Stop();
}

TEST_F(Context, HostWithoutSettingsPagesFailsStartWithTheInterfaceCastError) {
  rtl::IPtr<TTestHost> bare(new TTestHost(true, false));
  // Declared after the host so that it is destroyed first. Stop is not called here, so the
  // destructor has to cope with a Start that threw midway.
  TFFKinovexContext context(bare.get());
  EXPECT_THROW(context.Start(), rtl::EIntfCastError);
}

}  // namespace
