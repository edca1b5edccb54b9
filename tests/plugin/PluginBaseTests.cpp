// The plug-in base: interfaces without reference counting, the fields and host references of
// TCustomPlugin, the listener routing, and the ordered unit start and shutdown.
#include <gtest/gtest.h>

#include <stdexcept>

#include "TestHost.h"
#include "plugin/FFKinovexCtx.h"
#include "plugin/PluginInterfaces.h"
#include "plugin/UnitLifecycle.h"
#include "rtl/Exception.h"
#include "rtl/SysUtils.h"

namespace {

// Fixture tests build their plug-in on the stack over a fresh TTestHost, so the end of a scope,
// not a reference count, ends the plug-in. Construction fills the globals gHostApplication and
// gServiceRegistry, and the host's own count then shows whether those references were given back.
// Calls are made through interface pointers, as a host would make them. The unit tests at the end
// share one log, gCalls, which has to be cleared before a sequence is run and compared.
const rtl::TGUID kUnknownIid = rtl::TGUID::Parse("{11111111-2222-3333-4444-555555555555}");

// The inherited constructors pass the host straight to TCustomPlugin. The class name is itself
// test data: GetName is expected to answer it, so renaming the class breaks that check.
class TRecordingPlugin : public TCustomPlugin {
 public:
  using TCustomPlugin::TCustomPlugin;
  void OnEvent(uint16_t eventId) override { events.push_back(eventId); }
  std::vector<uint16_t> events;
};

class PluginBase : public ::testing::Test {
 protected:
  rtl::IPtr<TTestHost> host{new TTestHost(true)};
};

TEST(NoRefCount, AnswersMinusOneAndUnknownInterfacesWithNil) {
  TNoRefCount object;
  rtl::IInterface* intf = &object;
  // A counting object would answer a changing number here; the same -1 on repeated calls shows
  // that no count is kept.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(intf->_AddRef(), -1);
    EXPECT_EQ(intf->_Release(), -1);
  }
  void* found = &object;  // must be cleared
  EXPECT_EQ(intf->QueryInterface(kUnknownIid, &found), rtl::E_NOINTERFACE);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(intf->QueryInterface(rtl::IInterface::IID, &found), rtl::S_OK);
  EXPECT_EQ(found, intf);
}

TEST_F(PluginBase, ConstructionFillsTheFieldsAndHoldsTheHost) {
  // Taken while the fixture already holds its reference, so a later difference comes from the
  // plug-in alone.
  const int32_t baseline = host->RefCount();
  {
    TFFKinovexContext plugin(host.get());
    // Linked into the test executable, the plug-in's module is the executable itself.
    EXPECT_EQ(plugin.FModulePath, rtl::ExecutablePath());
    EXPECT_EQ(plugin.FPluginFileName, rtl::ExtractFileName(rtl::ExecutablePath()));
    EXPECT_EQ(plugin.FVersion, "0.0.0.0");  // the test executable carries no version note
    EXPECT_EQ(plugin.FFileDate,
              rtl::FormatDateTime("yyyy.mm.dd", rtl::FileAge(rtl::ExecutablePath()).value()));
    EXPECT_EQ(gHostApplication.get(), static_cast<IHostApplication*>(host.get()));
    // The registry is an object of its own that the host hands out on a query, hence the
    // comparison with host->registry and not with the host.
    EXPECT_EQ(gServiceRegistry.get(), static_cast<IServiceRegistry*>(host->registry.get()));
    EXPECT_GT(host->RefCount(), baseline);
  }
  EXPECT_FALSE(gHostApplication);
  EXPECT_FALSE(gServiceRegistry);
  EXPECT_EQ(host->RefCount(), baseline);
}

TEST(PluginBaseHost, HostWithoutRegistryFailsWithTheInterfaceCastError) {
  rtl::IPtr<TTestHost> bare(new TTestHost(false));
  try {
    TFFKinovexContext plugin(bare.get());
    FAIL() << "construction succeeded without a service registry";
  } catch (const rtl::EIntfCastError& e) {
    EXPECT_EQ(e.Message(), "Interface not supported");
  }
  // The constructor threw, so the destructor of TFFKinovexContext never runs and a host reference
  // already stored in the globals has to be dropped by hand. The count of 1 left over is the one
  // held by bare.
  FinalizeHostReferences();  // what the module does at unload
  EXPECT_EQ(bare->RefCount(), 1);
}

TEST_F(PluginBase, ListenerRoutesToOnEventAndAnswersTheClassName) {
  TRecordingPlugin plugin(host.get());
  IEventListener* listener = &plugin;
  listener->OnEvent(kEventStoreSettings);
  listener->OnEvent(kEventLoadSettings);
  EXPECT_EQ(plugin.events, (std::vector<uint16_t>{kEventStoreSettings, kEventLoadSettings}));
  std::string name;
  listener->GetName(name);
  EXPECT_EQ(name, "TRecordingPlugin");

  TFFKinovexContext context(host.get());
  static_cast<IEventListener*>(&context)->GetName(name);
  EXPECT_EQ(name, "TFFKinovexContext");
}

TEST_F(PluginBase, BothInterfacePartsShareOneIdentityWithoutCounting) {
  TFFKinovexContext plugin(host.get());
  IEventListener* listener = &plugin;
  void* viaListener = nullptr;
  void* viaBase = nullptr;
  ASSERT_EQ(listener->QueryInterface(rtl::IInterface::IID, &viaListener), rtl::S_OK);
  // The query starts from the other base class. The two base parts may sit at different addresses,
  // yet both must answer the same IInterface pointer, because that pointer is what tells whether
  // two interfaces belong to one object.
  ASSERT_EQ(static_cast<TNoRefCount&>(plugin).QueryInterface(rtl::IInterface::IID, &viaBase),
            rtl::S_OK);
  EXPECT_EQ(viaListener, viaBase);
  EXPECT_EQ(listener->_AddRef(), -1);
  EXPECT_EQ(listener->_Release(), -1);
  void* info = nullptr;
  EXPECT_EQ(listener->QueryInterface(IPluginInfo::IID, &info), rtl::S_OK);
  // The cast matters: info is a bare address, so it must be compared with the address of the
  // IPluginInfo part, which can differ from that of the whole object.
  EXPECT_EQ(info, static_cast<IPluginInfo*>(&plugin));
  void* none = listener;
  EXPECT_EQ(listener->QueryInterface(kUnknownIid, &none), rtl::E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(plugin.HostQuery(), 0);
}

// --- ordered unit start and shutdown ---

std::vector<std::string> gCalls;
// The unit table takes plain function pointers, which carry no state, so the calls are logged in a
// global.
void InitA() { gCalls.push_back("+A"); }
void FinA() { gCalls.push_back("-A"); }
void InitB() { gCalls.push_back("+B"); }
void FinB() { gCalls.push_back("-B"); }
void InitFailing() { throw std::runtime_error("no resources"); }

TEST(UnitLifecycle, StartsInOrderStopsInReverseAndRollsBackAFailedStart) {
  const TUnitLifecycle units[] = {{"A", InitA, FinA}, {"B", InitB, FinB}, {"C", nullptr, nullptr}};
  std::string failure;
  gCalls.clear();
  const int started = InitializeUnits(units, 3, failure);
  FinalizeUnits(units, started);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"+A", "+B", "-B", "-A"}));
  EXPECT_TRUE(failure.empty());

  const TUnitLifecycle failing[] = {
      {"A", InitA, FinA}, {"Bad", InitFailing, FinB}, {"B", InitB, FinB}};
  gCalls.clear();
  EXPECT_EQ(InitializeUnits(failing, 3, failure), 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"+A", "-A"}));
  EXPECT_EQ(failure, "Bad: no resources");
}

}  // namespace
