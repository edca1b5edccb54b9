// The open/stop lifecycle: the steps its table allows and refuses, what runs with a step under
// the lock, and the waits on it (woken by a step from another thread, bounded by their time-out).
#include <gtest/gtest.h>

#include <thread>

#include "player/Lifecycle.h"
#include "rtl/Thread.h"

namespace {

// Brings a fresh lifecycle to phase along the way playback goes.
void Reach(TLifecycle& lifecycle, TPlayerPhase phase) {
  // phFailing branches off after phOpening, so the path below never passes through it. Walking
  // that path for it would go on to phStopping and fail the last assertion.
  if (phase == phFailing) {
    ASSERT_TRUE(lifecycle.Move(phIdle, phOpening));
    ASSERT_TRUE(lifecycle.Move(phOpening, phFailing));
    return;
  }
  const TPlayerPhase path[] = {phOpening, phStarting, phPlaying, phStopping};
  for (TPlayerPhase next : path) {
    // The check comes before the step: phIdle returns with no step taken, phPlaying on the fourth
    // turn after three steps. phStopping is reached by the last step, after which no turn is left
    // to check it, so the assertion below the loop does.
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
      {phIdle, phOpening, true, "Open"},
      {phIdle, phStarting, false, "no start without an open"},
      {phIdle, phStopping, false, "a stop with nothing open changes nothing"},
      {phOpening, phStarting, true, "the input is open"},
      {phOpening, phStopping, true, "a stop cancels the open"},
      {phOpening, phIdle, true, "the open failed"},
      {phOpening, phFailing, true, "the asynchronous open failed: its report is under way"},
      {phFailing, phOpening, true, "the failure's handler opens the next file"},
      {phFailing, phIdle, true, "the failure is reported"},
      {phFailing, phStopping, false, "a stop has nothing to cancel"},
      {phOpening, phOpening, false, "a second open while one is under way"},
      {phStarting, phPlaying, true, "the play loop runs"},
      {phStarting, phStopping, false, "a stop leaves the start to finish"},
      {phStarting, phIdle, true, "closed before the play loop ran"},
      {phPlaying, phStopping, true, "a stop"},
      {phPlaying, phIdle, true, "playback closed itself"},
      {phPlaying, phOpening, false, "an open stops the playback first"},
      {phStopping, phIdle, true, "closed"},
      {phStopping, phPlaying, false, "a stopped playback does not come back"},
      {phStopping, phOpening, false, "an open waits for the stop"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(PhaseName(c.From)) + " -> " + PhaseName(c.To) + ": " + c.Why);
    TLifecycle lifecycle;
    Reach(lifecycle, c.From);
    bool ranUnderLock = false;
    // From is the phase the lifecycle is really in, so a refusal can come only from the table and
    // not from a mismatch. The action must run exactly when the step is taken, and a refused step
    // must leave the phase at From.
    EXPECT_EQ(c.Moves, lifecycle.Move(c.From, c.To, [&] { ranUnderLock = true; }));
    EXPECT_EQ(c.Moves, ranUnderLock);
    EXPECT_EQ(c.Moves ? c.To : c.From, lifecycle.Phase());
  }
}

TEST(LifecycleTest, AStepFromAPhaseThatIsNotTheCurrentOneIsRefused) {
  TLifecycle lifecycle;
  Reach(lifecycle, phPlaying);
  // The table allows phOpening to phStarting; the refusal comes from the current phase being
  // phPlaying.
  EXPECT_FALSE(lifecycle.Move(phOpening, phStarting)) << "a cancelled open's late start";
  EXPECT_EQ(phPlaying, lifecycle.Phase());
  // MoveTo names no starting phase and answers the one it found: phPlaying here, phStopping on the
  // second call.
  EXPECT_EQ(phPlaying, lifecycle.MoveTo(phStopping));
  EXPECT_EQ(phStopping, lifecycle.Phase());
  bool ran = false;
  EXPECT_EQ(phStopping, lifecycle.MoveTo(phStopping, [&] { ran = true; }));
  EXPECT_TRUE(ran) << "already there: what goes with the phase still runs";
}

TEST(LifecycleTest, AWaitEndsWithTheStepItWaitsForOrAtItsTimeOut) {
  TLifecycle lifecycle;
  Reach(lifecycle, phPlaying);
  // The wait may begin before, between or after these two steps. It asks for phIdle, which nothing
  // leaves again, so it ends in each case; a wait for phStopping could miss that phase.
  std::thread closer([&] {
    lifecycle.MoveTo(phStopping);
    lifecycle.MoveTo(phIdle);
  });
  EXPECT_TRUE(
      lifecycle.WaitUntil([](TPlayerPhase phase, bool) { return phase == phIdle; }, kWaitForever));
  // Joined first, so that no thread is left to move the phase during the wait that has to time
  // out.
  closer.join();
  EXPECT_FALSE(lifecycle.WaitUntil([](TPlayerPhase phase, bool) { return phase == phPlaying; }, 20))
      << "nothing moves it: the wait ends at its time-out";
}

TEST(LifecycleTest, ThePlayThreadCountsAsRunningFromItsStartUntilItSaysItEnded) {
  TLifecycle lifecycle;
  EXPECT_FALSE(lifecycle.PlayThreadRunning());
  bool runningWhileMade = false;
  // The maker looks at the flag while it is being called, which shows that the flag is set before
  // the thread exists. It returns null, so running follows the flag and not a thread object.
  lifecycle.StartPlayThread([&]() -> std::unique_ptr<rtl::TThread> {
    runningWhileMade = lifecycle.PlayThreadRunning();
    return nullptr;
  });
  EXPECT_TRUE(runningWhileMade) << "a thread that ends at once must not be missed";
  EXPECT_TRUE(lifecycle.PlayThreadRunning());
  // Ending from another thread must both clear the flag and wake the wait, whose predicate gets
  // the flag as its second argument.
  std::thread ending([&] { lifecycle.PlayThreadEnded(); });
  EXPECT_TRUE(
      lifecycle.WaitUntil([](TPlayerPhase, bool running) { return !running; }, kWaitForever));
  ending.join();
  EXPECT_EQ(nullptr, lifecycle.TakePlayThread());
}

}  // namespace
