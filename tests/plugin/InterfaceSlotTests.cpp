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
#include "engine/MultimediaEngine.h"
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
  using GetServiceByName =
      void (IServiceRegistry::*)(const rtl::TGUID&, const std::string&, void**);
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
      {"IMultimediaEngine.Create", SlotOf(&IMultimediaEngine::Create), 3},
      {"IMultimediaEngine.Shutdown", SlotOf(&IMultimediaEngine::Shutdown), 4},
      {"IMultimediaEngine.GetEngineName", SlotOf(&IMultimediaEngine::GetEngineName), 5},
      {"IMultimediaEngine.SetWindow", SlotOf(&IMultimediaEngine::SetWindow), 6},
      {"IMultimediaEngine.Slot7", SlotOf(&IMultimediaEngine::Slot7), 7},
      {"IMultimediaEngine.Slot8", SlotOf(&IMultimediaEngine::Slot8), 8},
      {"IMultimediaEngine.Slot9", SlotOf(&IMultimediaEngine::Slot9), 9},
      {"IMultimediaEngine.Slot10", SlotOf(&IMultimediaEngine::Slot10), 10},
      {"IMultimediaEngine.Slot11", SlotOf(&IMultimediaEngine::Slot11), 11},
      {"IMultimediaEngine.GetSpeed", SlotOf(&IMultimediaEngine::GetSpeed), 12},
      {"IMultimediaEngine.SetSpeed", SlotOf(&IMultimediaEngine::SetSpeed), 13},
      {"IMultimediaEngine.Slot14", SlotOf(&IMultimediaEngine::Slot14), 14},
      {"IMultimediaEngine.Slot15", SlotOf(&IMultimediaEngine::Slot15), 15},
      {"IMultimediaEngine.GetEvents", SlotOf(&IMultimediaEngine::GetEvents), 16},
      {"IMultimediaEngine.Slot17", SlotOf(&IMultimediaEngine::Slot17), 17},
      {"IMultimediaEngine.LoadMovie", SlotOf(&IMultimediaEngine::LoadMovie), 18},
      {"IMultimediaEngine.Play", SlotOf(&IMultimediaEngine::Play), 19},
      {"IMultimediaEngine.Pause", SlotOf(&IMultimediaEngine::Pause), 20},
      {"IMultimediaEngine.Stop", SlotOf(&IMultimediaEngine::Stop), 21},
      {"IMultimediaEngine.SetStartPosition", SlotOf(&IMultimediaEngine::SetStartPosition), 22},
      {"IMultimediaEngine.GetPosition", SlotOf(&IMultimediaEngine::GetPosition), 23},
      {"IMultimediaEngine.Slot24", SlotOf(&IMultimediaEngine::Slot24), 24},
      {"IMultimediaEngine.GetSnapshot", SlotOf(&IMultimediaEngine::GetSnapshot), 25},
      {"IMultimediaEngine.Slot26", SlotOf(&IMultimediaEngine::Slot26), 26},
      {"IMultimediaEngine.Slot27", SlotOf(&IMultimediaEngine::Slot27), 27},
      {"IMultimediaEngine.ToggleFullScreen", SlotOf(&IMultimediaEngine::ToggleFullScreen), 28},
      {"IMultimediaEngine.GetFullScreen", SlotOf(&IMultimediaEngine::GetFullScreen), 29},
      {"IMultimediaEngine.Slot30", SlotOf(&IMultimediaEngine::Slot30), 30},
      {"IMultimediaEngine.GetEngineType", SlotOf(&IMultimediaEngine::GetEngineType), 31},
      {"IMultimediaEngine.Slot32", SlotOf(&IMultimediaEngine::Slot32), 32},
      {"IMultimediaEngine.Slot33", SlotOf(&IMultimediaEngine::Slot33), 33},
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
