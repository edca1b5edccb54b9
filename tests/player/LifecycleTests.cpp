// The open/stop lifecycle: the steps its table allows and refuses, what runs with a step under
// the lock, and the waits on it (woken by a step from another thread, bounded by their time-out).
#include <gtest/gtest.h>

#include <thread>

#include "player/Lifecycle.h"
#include "rtl/Thread.h"

namespace {

// Brings a fresh lifecycle to phase along the way playback goes.
void Reach(TLifecycle& lifecycle, TPlayerPhase phase) {
  if (phase == ppFailing) {
    ASSERT_TRUE(lifecycle.Move(ppIdle, ppOpening));
    ASSERT_TRUE(lifecycle.Move(ppOpening, ppFailing));
    return;
  }
  const TPlayerPhase path[] = {ppOpening, ppStarting, ppPlaying, ppStopping};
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
      {ppIdle, ppOpening, true, "Open"},
      {ppIdle, ppStarting, false, "no start without an open"},
      {ppIdle, ppStopping, false, "a stop with nothing open changes nothing"},
      {ppOpening, ppStarting, true, "the input is open"},
      {ppOpening, ppStopping, true, "a stop cancels the open"},
      {ppOpening, ppIdle, true, "the open failed"},
      {ppOpening, ppFailing, true, "the asynchronous open failed: its report is under way"},
      {ppFailing, ppOpening, true, "the failure's handler opens the next file"},
      {ppFailing, ppIdle, true, "the failure is reported"},
      {ppFailing, ppStopping, false, "a stop has nothing to cancel"},
      {ppOpening, ppOpening, false, "a second open while one is under way"},
      {ppStarting, ppPlaying, true, "the play loop runs"},
      {ppStarting, ppStopping, false, "a stop leaves the start to finish"},
      {ppStarting, ppIdle, true, "closed before the play loop ran"},
      {ppPlaying, ppStopping, true, "a stop"},
      {ppPlaying, ppIdle, true, "playback closed itself"},
      {ppPlaying, ppOpening, false, "an open stops the playback first"},
      {ppStopping, ppIdle, true, "closed"},
      {ppStopping, ppPlaying, false, "a stopped playback does not come back"},
      {ppStopping, ppOpening, false, "an open waits for the stop"},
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
  Reach(lifecycle, ppPlaying);
  EXPECT_FALSE(lifecycle.Move(ppOpening, ppStarting)) << "a cancelled open's late start";
  EXPECT_EQ(ppPlaying, lifecycle.Phase());
  EXPECT_EQ(ppPlaying, lifecycle.MoveTo(ppStopping));
  EXPECT_EQ(ppStopping, lifecycle.Phase());
  bool ran = false;
  EXPECT_EQ(ppStopping, lifecycle.MoveTo(ppStopping, [&] { ran = true; }));
  EXPECT_TRUE(ran) << "already there: what goes with the phase still runs";
}

TEST(LifecycleTest, AWaitEndsWithTheStepItWaitsForOrAtItsTimeOut) {
  TLifecycle lifecycle;
  Reach(lifecycle, ppPlaying);
  std::thread closer([&] {
    lifecycle.MoveTo(ppStopping);
    lifecycle.MoveTo(ppIdle);
  });
  EXPECT_TRUE(lifecycle.WaitUntil([](TPlayerPhase phase, bool) { return phase == ppIdle; },
                                  kWaitForever));
  closer.join();
  EXPECT_FALSE(lifecycle.WaitUntil([](TPlayerPhase phase, bool) { return phase == ppPlaying; }, 20))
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
