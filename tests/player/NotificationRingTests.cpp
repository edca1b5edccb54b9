// The notification ring between the playback threads and the event thread: collapse of
// consecutive notifications of one kind, the dropped oldest of a full ring, what a missing OnState
// handler changes, and the event thread's last psStop.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "player/PlayerThreads.h"
#include "rtl/SyncObjs.h"
#include "tests/player/PlayerTestSupport.h"

namespace {

TPlayerNotification Position(int64_t us) { return {nkPosition, 0, us}; }
TPlayerNotification State(TPlayState state) { return {nkState, state, 0}; }

// Everything in the ring, oldest first.
std::vector<TPlayerNotification> TakeAll() {
  std::vector<TPlayerNotification> taken;
  for (TPlayerNotification n; (n = TakeNotification(&TestPlayer())).Kind != nkNone;)
    taken.push_back(n);
  return taken;
}

class NotificationRingTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearNotifications(&TestPlayer()); }
  void TearDown() override {
    TestPlayer().OnState = nullptr;
    ClearNotifications(&TestPlayer());
  }
};

TEST_F(NotificationRingTest, SameKindCollapsesIntoTheLatestOtherKindsKeepTheirOrder) {
  struct TCase {
    const char* name;
    std::vector<TPlayerNotification> posted;
    std::vector<int64_t> expectedPositions;  // -1: a state notification
  };
  const TCase cases[] = {
      {"positions in a row", {Position(1), Position(2), Position(3)}, {3}},
      {"position, state, position", {Position(1), State(psPause), Position(3)}, {1, -1, 3}},
  };
  for (const TCase& c : cases) {
    for (const TPlayerNotification& n : c.posted) PostNotification(&TestPlayer(), n);
    std::vector<int64_t> positions;
    for (const TPlayerNotification& n : TakeAll())
      positions.push_back(n.Kind == nkPosition ? n.Position : -1);
    EXPECT_EQ(c.expectedPositions, positions) << c.name;
  }
}

TEST_F(NotificationRingTest, AFullRingDropsItsOldest) {
  for (int i = 0; i < 10; ++i)
    PostNotification(&TestPlayer(), i % 2 ? State(psPause) : Position(i));
  const std::vector<TPlayerNotification> taken = TakeAll();
  ASSERT_EQ(9u, taken.size());
  EXPECT_EQ(nkState, taken.front().Kind) << "position 0 was dropped";
  for (size_t i = 1; i < taken.size(); i += 2) EXPECT_EQ(int64_t(i + 1), taken[i].Position);
}

// An empty ring lets the event thread sleep: the wake-up of a clear does not stay set.
TEST_F(NotificationRingTest, TakingFromAnEmptyRingClearsTheWakeUp) {
  ClearNotifications(&TestPlayer());
  EXPECT_EQ(rtl::wrSignaled, TestPlayer().FEventPending->WaitFor(0));
  EXPECT_EQ(nkNone, TakeNotification(&TestPlayer()).Kind);
  EXPECT_EQ(rtl::wrTimeout, TestPlayer().FEventPending->WaitFor(0));
  PostNotification(&TestPlayer(), Position(1));
  EXPECT_EQ(rtl::wrSignaled, TestPlayer().FEventPending->WaitFor(0));
}

TEST_F(NotificationRingTest, WithoutAStateHandlerOnlyTheStopIsQueuedAsTheEnd) {
  ReportPlayState(&TestPlayer(), psPause);
  EXPECT_TRUE(TakeAll().empty());
  ReportPlayState(&TestPlayer(), psStop);
  const std::vector<TPlayerNotification> taken = TakeAll();
  ASSERT_EQ(1u, taken.size());
  EXPECT_EQ(nkEnd, taken[0].Kind);
  TestPlayer().OnState = [](TCustomPlayer*, TPlayState) {};
  ReportPlayState(&TestPlayer(), psPause);
  EXPECT_EQ(1u, TakeAll().size());
}

// The event thread delivers psStop once however it ends: after the states it delivered, or
// terminated before it delivered any.
TEST_F(NotificationRingTest, TheEventThreadEndsWithOnePsStop) {
  TestPlayer().SetTriggerEventInMainThread(false);
  std::mutex lock;
  std::vector<TPlayState> delivered;
  TestPlayer().OnState = [&](TCustomPlayer*, TPlayState state) {
    std::lock_guard<std::mutex> guard(lock);
    delivered.push_back(state);
  };
  {
    TEventThread thread(&TestPlayer());
    ReportPlayState(&TestPlayer(), psPlay);
    // (Posted at once, the two states would collapse into the stop.)
    for (;; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
      std::lock_guard<std::mutex> guard(lock);
      if (!delivered.empty()) break;
    }
    ReportPlayState(&TestPlayer(), psStop);
    thread.WaitFor();
  }
  EXPECT_EQ((std::vector<TPlayState>{psPlay, psStop}), delivered);
  delivered.clear();
  { TEventThread thread(&TestPlayer()); }  // terminated before anything was posted
  EXPECT_EQ((std::vector<TPlayState>{psStop}), delivered);
  TestPlayer().SetTriggerEventInMainThread(true);
}

}  // namespace
