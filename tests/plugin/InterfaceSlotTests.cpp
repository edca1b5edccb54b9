// The binary contract between host and plug-in: every interface operation sits in the virtual
// slot the other side was built against (QueryInterface, _AddRef, _Release in 0 to 2, then the
// listed slots, with placeholders keeping the gaps), and the plug-in object's own virtual
// operations follow in their agreed order. A reordered or dropped declaration moves a slot and
// fails here instead of calling the wrong function across the boundary.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "contract/HostInterfaces.h"
#include "plugin/PluginInterfaces.h"
#include "support/MulticastEvent.h"

namespace {

// The slot of a virtual member function, read from its pointer-to-member representation
// (Itanium C++ ABI: one plus the byte offset in the virtual table); -1 for a non-virtual one.
template <class C, class F>
std::ptrdiff_t SlotOf(F C::*member) {
  struct {
    uintptr_t ptr;
    ptrdiff_t adjustment;
  } representation;
  static_assert(sizeof(member) == sizeof(representation));
  std::memcpy(&representation, &member, sizeof representation);
  if ((representation.ptr & 1) == 0) return -1;
  return static_cast<std::ptrdiff_t>((representation.ptr - 1) / sizeof(void*));
}

struct TSlotCase {
  const char* operation;
  std::ptrdiff_t actual;
  std::ptrdiff_t expected;
};

TEST(InterfaceSlots, EveryOperationSitsInItsAgreedSlot) {
  using GetServiceByIID = void (IServiceRegistry::*)(const rtl::TGUID&, void**);
  using GetServiceByName = void (IServiceRegistry::*)(const rtl::TGUID&, const std::string&, void**);
  const TSlotCase cases[] = {
      {"IInterface.QueryInterface", SlotOf(&rtl::IInterface::QueryInterface), 0},
      {"IInterface._AddRef", SlotOf(&rtl::IInterface::_AddRef), 1},
      {"IInterface._Release", SlotOf(&rtl::IInterface::_Release), 2},
      {"IHostApplication.GetEventDispatcher", SlotOf(&IHostApplication::GetEventDispatcher), 4},
      {"IHostApplication.GetFormatSettings", SlotOf(&IHostApplication::GetFormatSettings), 7},
      {"IServiceRegistry.RegisterService", SlotOf(&IServiceRegistry::RegisterService), 4},
      {"IServiceRegistry.UnregisterService", SlotOf(&IServiceRegistry::UnregisterService), 6},
      {"IServiceRegistry.GetService(IID)",
       SlotOf(static_cast<GetServiceByIID>(&IServiceRegistry::GetService)), 7},
      {"IServiceRegistry.GetService(IID, name)",
       SlotOf(static_cast<GetServiceByName>(&IServiceRegistry::GetService)), 8},
      {"IEventDispatcher.AddListener", SlotOf(&IEventDispatcher::AddListener), 3},
      {"IEventDispatcher.RemoveListener", SlotOf(&IEventDispatcher::RemoveListener), 4},
      {"IEventListener.OnEvent", SlotOf(&IEventListener::OnEvent), 3},
      {"IEventListener.GetName", SlotOf(&IEventListener::GetName), 4},
      {"ISettingsPages.AddPage", SlotOf(&ISettingsPages::AddPage), 3},
      {"ISettingsPages.RemovePage", SlotOf(&ISettingsPages::RemovePage), 4},
      {"ILanguageService.Translate", SlotOf(&ILanguageService::Translate), 3},
      {"ILogger.Log", SlotOf(&ILogger::Log), 3},
      {"IPluginInfo.GetInfo", SlotOf(&IPluginInfo::GetInfo), 3},
      {"IMulticastEvent.Add", SlotOf(&IMulticastEvent::Add), 3},
      {"IMulticastEvent.Remove", SlotOf(&IMulticastEvent::Remove), 4},
      {"IMulticastEvent.Fire", SlotOf(&IMulticastEvent::Fire), 5},
      {"IMulticastEvent.FireAndFree", SlotOf(&IMulticastEvent::FireAndFree), 6},
  };
  for (const TSlotCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.operation;
}

// The host calls the plug-in object's operations through the object's own virtual table: they
// must follow one another in the agreed order (the constructor's slot has no C++ counterpart).
TEST(InterfaceSlots, PluginObjectOperationsFollowTheirAgreedOrder) {
  const std::ptrdiff_t slots[] = {
      SlotOf(&TCustomPlugin::OnEvent),        SlotOf(&TCustomPlugin::Start),
      SlotOf(&TCustomPlugin::Stop),           SlotOf(&TCustomPlugin::HostOperation1),
      SlotOf(&TCustomPlugin::HostOperation2), SlotOf(&TCustomPlugin::HostQuery),
  };
  for (size_t i = 0; i < std::size(slots); ++i) {
    EXPECT_GE(slots[i], 0) << "operation " << i << " is not virtual";
    if (i > 0) {
      EXPECT_EQ(slots[i], slots[i - 1] + 1) << "operation " << i;
    }
  }
}

}  // namespace
