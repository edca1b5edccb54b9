// The open/stop lifecycle: the steps its table allows and refuses, what runs with a step under
// the lock, and the waits on it (woken by a step from another thread, bounded by their time-out).
#include <gtest/gtest.h>

#include <thread>

#include "player/Lifecycle.h"
#include "rtl/Thread.h"

namespace {

using enum TPlayerPhase;

// Brings a fresh lifecycle to phase along the way playback goes.
void Reach(TLifecycle& lifecycle, TPlayerPhase phase) {
  if (phase == Failing) {
    ASSERT_TRUE(lifecycle.Move(Idle, Opening));
    ASSERT_TRUE(lifecycle.Move(Opening, Failing));
    return;
  }
  const TPlayerPhase path[] = {Opening, Starting, Playing, Stopping};
  for (TPlayerPhase next : path) {
    if (lifecycle.Phase() == phase) return;
    ASSERT_TRUE(lifecycle.Move(lifecycle.Phase(), next)) << PhaseName(next);
  }
  ASSERT_EQ(phase, lifecycle.Phase());
}

TEST(LifecycleTest, OnlyTheStepsOfPlaybackAreTaken) {
  struct TCase {
    TPlayerPhase From, To;
    bool Moves;
    const char* Why;
  } const cases[] = {
      {Idle, Opening, true, "Open"},
      {Idle, Starting, false, "no start without an open"},
      {Idle, Stopping, false, "a stop with nothing open changes nothing"},
      {Opening, Starting, true, "the input is open"},
      {Opening, Stopping, true, "a stop cancels the open"},
      {Opening, Idle, true, "the open failed"},
      {Opening, Failing, true, "the asynchronous open failed: its report is under way"},
      {Failing, Opening, true, "the failure's handler opens the next file"},
      {Failing, Idle, true, "the failure is reported"},
      {Failing, Stopping, false, "a stop has nothing to cancel"},
      {Opening, Opening, false, "a second open while one is under way"},
      {Starting, Playing, true, "the play loop runs"},
      {Starting, Stopping, false, "a stop leaves the start to finish"},
      {Starting, Idle, true, "closed before the play loop ran"},
      {Playing, Stopping, true, "a stop"},
      {Playing, Idle, true, "playback closed itself"},
      {Playing, Opening, false, "an open stops the playback first"},
      {Stopping, Idle, true, "closed"},
      {Stopping, Playing, false, "a stopped playback does not come back"},
      {Stopping, Opening, false, "an open waits for the stop"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(PhaseName(c.From)) + " -> " + PhaseName(c.To) + ": " + c.Why);
    TLifecycle lifecycle;
    Reach(lifecycle, c.From);
    bool ranUnderLock = false;
    EXPECT_EQ(c.Moves, lifecycle.Move(c.From, c.To, [&] { ranUnderLock = true; }));
    EXPECT_EQ(c.Moves, ranUnderLock);
    EXPECT_EQ(c.Moves ? c.To : c.From, lifecycle.Phase());
  }
}

TEST(LifecycleTest, AStepFromAPhaseThatIsNotTheCurrentOneIsRefused) {
  TLifecycle lifecycle;
  Reach(lifecycle, Playing);
  EXPECT_FALSE(lifecycle.Move(Opening, Starting)) << "a cancelled open's late start";
  EXPECT_EQ(Playing, lifecycle.Phase());
  EXPECT_EQ(Playing, lifecycle.MoveTo(Stopping));
  EXPECT_EQ(Stopping, lifecycle.Phase());
  bool ran = false;
  EXPECT_EQ(Stopping, lifecycle.MoveTo(Stopping, [&] { ran = true; }));
  EXPECT_TRUE(ran) << "already there: what goes with the phase still runs";
}

TEST(LifecycleTest, AWaitEndsWithTheStepItWaitsForOrAtItsTimeOut) {
  TLifecycle lifecycle;
  Reach(lifecycle, Playing);
  std::thread closer([&] {
    lifecycle.MoveTo(Stopping);
    lifecycle.MoveTo(Idle);
  });
  EXPECT_TRUE(lifecycle.WaitUntil([](TPlayerPhase phase, bool) { return phase == Idle; },
                                  kWaitForever));
  closer.join();
  EXPECT_FALSE(lifecycle.WaitUntil([](TPlayerPhase phase, bool) { return phase == Playing; }, 20))
      << "nothing moves it: the wait ends at its time-out";
}

TEST(LifecycleTest, ThePlayThreadCountsAsRunningFromItsStartUntilItSaysItEnded) {
  TLifecycle lifecycle;
  EXPECT_FALSE(lifecycle.PlayThreadRunning());
  bool runningWhileMade = false;
  lifecycle.StartPlayThread([&]() -> std::unique_ptr<rtl::TThread> {
    runningWhileMade = lifecycle.PlayThreadRunning();
    return nullptr;
  });
  EXPECT_TRUE(runningWhileMade) << "a thread that ends at once must not be missed";
  EXPECT_TRUE(lifecycle.PlayThreadRunning());
  std::thread ending([&] { lifecycle.PlayThreadEnded(); });
  EXPECT_TRUE(lifecycle.WaitUntil([](TPlayerPhase, bool running) { return !running; }, kWaitForever));
  ending.join();
  EXPECT_EQ(nullptr, lifecycle.TakePlayThread());
}

}  // namespace
