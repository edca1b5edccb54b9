// The method list's rules and the multicast event's delivery: order, one method per object,
// exception guards, handlers that change the list while it fires, FireAndFree.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "rtl/Exception.h"
#include "support/MethodList.h"
#include "support/MulticastEvent.h"

namespace {

// Records every call it receives in a shared journal, tagged with its name.
class TRecorder : public rtl::TObject {
 public:
  TRecorder(std::string name, std::vector<std::string>& journal)
      : FName(std::move(name)), FJournal(journal) {}

  void OnChange(int32_t arg, rtl::TObject* /*obj*/) {
    FJournal.push_back(FName + ":" + std::to_string(arg));
  }
  void OnOther(int32_t arg, rtl::TObject* /*obj*/) {
    FJournal.push_back(FName + "-other:" + std::to_string(arg));
  }
  void OnRaise(int32_t arg, rtl::TObject* obj) {
    OnChange(arg, obj);
    throw rtl::Exception("handler failed");
  }
  void OnRaiseForeign(int32_t arg, rtl::TObject* obj) {
    OnChange(arg, obj);
    throw 42;  // not even an exception class
  }

  void Ping() {}
  void Pong() {}

  TMulticastHandler Change() { return TMulticastHandler::Of(this, &TRecorder::OnChange); }
  TMulticastHandler Other() { return TMulticastHandler::Of(this, &TRecorder::OnOther); }

 private:
  std::string FName;
  std::vector<std::string>& FJournal;
};

// A second base before TObject, so that the handler's object pointer needs adjusting.
struct TPadding {
  virtual ~TPadding() = default;
  int pad = 7;
};
class TOffsetRecorder : public TPadding, public TRecorder {
 public:
  using TRecorder::TRecorder;
};

// Counts its destruction, for FireAndFree.
class TPayload : public rtl::TObject {
 public:
  explicit TPayload(int& destroyed) : FDestroyed(destroyed) {}
  ~TPayload() override { ++FDestroyed; }

 private:
  int& FDestroyed;
};

TMethod PingOf(TRecorder* data) {
  return TMethod{static_cast<TMethodCode>(&TRecorder::Ping), data};
}
TMethod PongOf(TRecorder* data) {
  return TMethod{static_cast<TMethodCode>(&TRecorder::Pong), data};
}

TEST(MethodList, AddKeepsOrderAndOneMethodPerObject) {
  std::vector<std::string> journal;
  TRecorder a("a", journal), b("b", journal);
  TMethodList list;
  list.Add(PingOf(&a));
  list.Add(PingOf(&b));
  list.Add(PongOf(&a));            // a already has one
  list.Add(TMethod{nullptr, &b});  // no code: ignored
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Get(0).Data, &a);
  EXPECT_EQ(list.Get(0).Code, PingOf(&a).Code);  // the first method of a stays
  EXPECT_EQ(list.Get(1).Data, &b);
}

TEST(MethodList, RemoveMatchesByObjectOnly) {
  std::vector<std::string> journal;
  TRecorder a("a", journal), b("b", journal), stranger("s", journal);
  TMethodList list;
  list.Add(PingOf(&a));
  list.Add(PingOf(&b));
  list.Remove(PongOf(&a));
  list.Remove(PingOf(&stranger));  // not in the list: nothing happens
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Get(0).Data, &b);
}

TEST(MethodList, GetOutsideTheListRaises) {
  std::vector<std::string> journal;
  TRecorder a("a", journal);
  TMethodList list;
  list.Add(PingOf(&a));
  for (int32_t index : {1, 2, -1}) {
    try {
      list.Get(index);
      ADD_FAILURE() << "no exception for index " << index;
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), "Index out of bounds") << index;
    }
  }
}

TEST(MulticastEvent, FireCallsHandlersInOrderOfAddition) {
  std::vector<std::string> journal;
  TRecorder a("a", journal), b("b", journal), c("c", journal);
  TMulticastEvent event;
  event.Fire(1, nullptr);  // empty: calls nothing
  EXPECT_TRUE(journal.empty());
  event.Add(b.Change());
  event.Add(a.Change());
  event.Add(c.Other());
  event.Add(a.Other());  // second method of a: ignored
  event.Fire(5, nullptr);
  EXPECT_EQ(journal, (std::vector<std::string>{"b:5", "a:5", "c-other:5"}));
  journal.clear();
  event.Remove(a.Other());  // any method of a removes a's
  event.Fire(6, nullptr);
  EXPECT_EQ(journal, (std::vector<std::string>{"b:6", "c-other:6"}));
}

TEST(MulticastEvent, HandlerOfAnObjectWithSeveralBasesIsCalledOnThatObject) {
  std::vector<std::string> journal;
  TOffsetRecorder r("offset", journal);
  TMulticastEvent event;
  event.Add(TMulticastHandler::Of<TRecorder>(&r, &TRecorder::OnChange));
  event.Fire(3, nullptr);
  EXPECT_EQ(journal, (std::vector<std::string>{"offset:3"}));
}

TEST(MulticastEvent, RaisingHandlerDoesNotStopLaterOnes) {
  std::vector<std::string> journal;
  TRecorder a("a", journal), b("b", journal), c("c", journal);
  TMulticastEvent event;
  event.Add(TMulticastHandler::Of(&a, &TRecorder::OnRaise));
  event.Add(TMulticastHandler::Of(&b, &TRecorder::OnRaiseForeign));
  event.Add(c.Change());
  EXPECT_NO_THROW(event.Fire(2, nullptr));
  EXPECT_EQ(journal, (std::vector<std::string>{"a:2", "b:2", "c:2"}));
}

// Removes other handlers from the event it is called by.
class TRemover : public rtl::TObject {
 public:
  TRemover(TMulticastEvent& event, std::vector<TMulticastHandler> victims)
      : FEvent(event), FVictims(std::move(victims)) {}
  void OnChange(int32_t, rtl::TObject*) {
    ++calls;
    for (const TMulticastHandler& victim : FVictims) FEvent.Remove(victim);
  }
  int calls = 0;

 private:
  TMulticastEvent& FEvent;
  std::vector<TMulticastHandler> FVictims;
};

TEST(MulticastEvent, HandlerRemovingEntriesWhileFiring) {
  std::vector<std::string> journal;
  TRecorder a("a", journal), b("b", journal), c("c", journal);
  TMulticastEvent event;
  TRemover remover(event, {a.Change(), b.Change()});
  event.Add(a.Change());
  event.Add(TMulticastHandler::Of(&remover, &TRemover::OnChange));
  event.Add(b.Change());
  event.Add(c.Change());
  // After the remover, the list is [remover, c]: index 2 and 3 are out of bounds and swallowed;
  // c shifted below the walked index and is not reached in this round.
  EXPECT_NO_THROW(event.Fire(1, nullptr));
  EXPECT_EQ(journal, (std::vector<std::string>{"a:1"}));
  EXPECT_EQ(remover.calls, 1);
  EXPECT_EQ(event.Count(), 2);
  journal.clear();
  event.Fire(2, nullptr);
  EXPECT_EQ(journal, (std::vector<std::string>{"c:2"}));
}

TEST(MulticastEvent, FireAndFreeFreesTheObjectAfterAllHandlers) {
  std::vector<std::string> journal;
  TRecorder a("a", journal);
  TMulticastEvent event;
  event.Add(TMulticastHandler::Of(&a, &TRecorder::OnRaise));
  int destroyed = 0;
  event.FireAndFree(9, new TPayload(destroyed));
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(journal, (std::vector<std::string>{"a:9"}));
  EXPECT_NO_THROW(event.FireAndFree(10, nullptr));
}

TEST(MulticastEvent, IsReachedThroughItsInterfaceAndCounted) {
  std::vector<std::string> journal;
  TRecorder a("a", journal);
  rtl::IPtr<IMulticastEvent> event(new TMulticastEvent);
  event->Add(a.Change());
  rtl::IPtr<IMulticastEvent> again = rtl::Query<IMulticastEvent>(event);
  ASSERT_TRUE(again);
  again->Fire(4, nullptr);
  EXPECT_EQ(journal, (std::vector<std::string>{"a:4"}));
  EXPECT_EQ(static_cast<TMulticastEvent*>(event.get())->RefCount(), 2);
}

}  // namespace
