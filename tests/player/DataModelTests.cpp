// Clocks, the master-clock choice and the playback state.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "ffruntime/AVCodecBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "player/queues/FrameQueue.h"
#include "player/queues/PacketQueue.h"
#include "player/clock/PlaybackClock.h"
#include "player/PlaybackState.h"
#include "tests/player/PlayerTestSupport.h"

namespace {

// A safety limit for waits that must end; not a timing assertion.
constexpr auto kMustEndWithin = std::chrono::seconds(10);

// Both clocks hold the address of FollowedSerial, so a test makes them stale by changing that one
// variable. GoogleTest builds a new fixture for each test, so the serial starts at 1 again and
// both clocks start unset.
class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClockInit(&Clock, &FollowedSerial);
    ClockInit(&Slave, &FollowedSerial);
  }
  int32_t FollowedSerial = 1;
  TPlaybackClock Clock{};
  TPlaybackClock Slave{};
};

// The steps build on each other: serial 1 matches and the clock reads, raising FollowedSerial to 2
// makes the same clock stale, and clearing SerialCheck makes it readable again without being set
// anew.
TEST_F(ClockTest, ClockNeverSetOrOfAnOlderSerialReadsNaN) {
  EXPECT_TRUE(std::isnan(ClockGet(&Clock)));
  ClockSet(&Clock, 5.0, 1);
  EXPECT_FALSE(std::isnan(ClockGet(&Clock)));
  FollowedSerial = 2;
  EXPECT_TRUE(std::isnan(ClockGet(&Clock)));
  Clock.SerialCheck = 0;
  EXPECT_FALSE(std::isnan(ClockGet(&Clock))) << "without the serial check a stale clock reads";
}

TEST_F(ClockTest, PausedClockStaysAtItsPts) {
  ClockSet(&Clock, 5.0, 1);
  Clock.Paused = 1;
  // A clock that was still running would move on during this sleep, so the exact comparison below
  // holds only if no elapsed time is added.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(5.0, ClockGet(&Clock));
}

// The readings are bounded by the monotonic times taken around them, however long the test
// thread is held up between its steps.
TEST_F(ClockTest, ClockAdvancesWithItsSpeedAndStaysContinuousWhenTheSpeedChanges) {
  constexpr double kRounding = 1e-6;  // of sums of monotonic seconds
  Clock.Speed = 2.0;
  const double setAt = ClockNow() - 1.0;  // set one second ago
  ClockSetAt(&Clock, 10.0, 1, setAt);
  const double reading = ClockGet(&Clock);
  const double readBy = ClockNow();
  // At least one second has passed since setAt at speed 2.0, which gives 10 + 2 * 1 = 12 as the
  // lower bound. The upper bound uses a time taken after the reading: with 1.25 s elapsed it is
  // 12.5.
  EXPECT_GE(reading, 12.0 - kRounding);
  EXPECT_LE(reading, 10.0 + 2.0 * (readBy - setAt) + kRounding);

  const double changeFrom = ClockNow();
  const double before = ClockGet(&Clock);
  ClockSetSpeed(&Clock, 0.5);
  const double after = ClockGet(&Clock);
  const double changeBy = ClockNow();
  EXPECT_EQ(0.5, Clock.Speed);
  // Applying the new speed to the whole time since setAt would drop the reading to about 10.5, and
  // this check would fail. The gain is limited by the faster speed, 2.0, over the interval around
  // the change.
  EXPECT_GE(after, before - kRounding);
  EXPECT_LE(after, before + 2.0 * (changeBy - changeFrom) + kRounding);
}

TEST_F(ClockTest, SyncToSlave) {
  struct TCase {
    double clock, slave;  // NaN: never set
    double expected;      // NaN: expected to stay unset
  };
  // The last row is 10.5 s apart in the other direction, so the distance counts whichever clock is
  // ahead, and the clock may be moved backwards.
  const TCase cases[] = {
      {NAN, NAN, NAN},    // nothing known: nothing happens
      {NAN, 3.0, 3.0},    // unknown clock takes the slave's time
      {0.0, 10.5, 10.5},  // more than 10 s apart: resynchronised
      {0.0, 9.5, 0.0},    // less than 10 s apart: kept
      {20.0, 9.5, 9.5},
  };
  for (const TCase& c : cases) {
    ClockInit(&Clock, &FollowedSerial);
    ClockInit(&Slave, &FollowedSerial);
    if (!std::isnan(c.clock)) ClockSet(&Clock, c.clock, 1);
    if (!std::isnan(c.slave)) ClockSet(&Slave, c.slave, 1);
    // Pausing both clocks freezes their readings, so the results can be compared exactly.
    Clock.Paused = Slave.Paused = 1;
    ClockSyncToSlave(&Clock, &Slave);
    // NaN is unequal to itself, so the unset case needs its own check.
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(ClockGet(&Clock))) << c.clock << " vs " << c.slave;
    else
      EXPECT_EQ(c.expected, ClockGet(&Clock)) << c.clock << " vs " << c.slave;
  }
}

// Media times become reported positions; times a damaged file can carry give none, and never
// an overflow.
TEST(PositionTest, MediaTimesBecomeMicrosecondsFromTheStartOrNone) {
  struct TCase {
    double seconds;
    int64_t startTime;
    int64_t expected;
  };
  // Start times are in microseconds: 1.5 s is 1500000, less 500000 gives 1000000. An int64_t ends
  // near 9.22e18, so 9.2e12 s fits and 9.3e12 s does not. In the last row -9.2e18 still fits, but
  // taking off another 1e17 would pass the lower end.
  const TCase cases[] = {
      {0.04, 0, 40000},        // rounded, not cut: 0.04 s is 39999.99... us
      {1.5, 500000, 1000000},  // from the input's start
      {0.2, 500000, -300000},  // before the start
      {NAN, 0, AV_NOPTS_VALUE},
      {INFINITY, 0, AV_NOPTS_VALUE},
      {-1e300, 0, AV_NOPTS_VALUE},
      {9.2e12, 0, 9200000000000000000},  // the largest times still fit
      {9.3e12, 0, AV_NOPTS_VALUE},
      {-9.2e12, 100000000000000000, AV_NOPTS_VALUE},  // the start's subtraction would overflow
  };
  for (const TCase& c : cases) {
    TStatePtr is = MakeState();
    ASSERT_NE(nullptr, is);
    is->StartTime = c.startTime;
    EXPECT_EQ(c.expected, PositionMicroseconds(is.get(), c.seconds))
        << c.seconds << " s, start " << c.startTime;
  }
}

TEST(MasterClockTest, ChoiceFollowsSyncTypeAndOpenStreamsAndIsCached) {
  AVStream video{}, audio{};
  struct TCase {
    TSyncClock syncType;
    bool hasVideo, hasAudio;
    TSyncClock expected;
  };
  // A wanted stream that is missing gives way to the other one, and the external clock is used
  // when neither is open.
  const TCase cases[] = {
      {scAudio, true, true, scAudio},       {scAudio, true, false, scVideo},
      {scAudio, false, false, scExternal},  {scVideo, true, true, scVideo},
      {scVideo, false, true, scAudio},      {scVideo, false, false, scExternal},
      {scExternal, true, true, scExternal},
  };
  for (const TCase& c : cases) {
    // Each case needs its own state, because the choice is cached in it and a reused one would
    // repeat the first answer.
    TStatePtr is = MakeState();
    ASSERT_NE(nullptr, is);
    is->SyncType = c.syncType;
    is->VideoStream = c.hasVideo ? &video : nullptr;
    is->AudioStream = c.hasAudio ? &audio : nullptr;
    EXPECT_EQ(c.expected, MasterSyncType(is.get()))
        << "sync " << c.syncType << " video " << c.hasVideo << " audio " << c.hasAudio;
    // The streams are locals of this test, so the state must let go of them before it is released.
    is->VideoStream = is->AudioStream = nullptr;
  }

  TStatePtr is = MakeState();
  is->SyncType = scAudio;
  is->VideoStream = &video;
  ASSERT_EQ(scVideo, MasterSyncType(is.get()));
  is->AudioStream = &audio;
  EXPECT_EQ(scVideo, MasterSyncType(is.get())) << "the cached choice stays";
  // Opening a stream does not renew the choice by itself; clearing this flag makes the next call
  // choose again, now with audio present.
  is->MasterSyncCached = 0;
  EXPECT_EQ(scAudio, MasterSyncType(is.get()));
  is->VideoStream = is->AudioStream = nullptr;
}

TEST(PlaybackStateTest, NewStateHasStoppedQueuesUnsetClocksAndTheComponentsSettings) {
  TestPlayer().SetSyncType(scVideo);
  TestPlayer().SetPlaybackSpeed(1.5);
  TStatePtr is(PlaybackStateCreate(&TestPlayer(), TestPlayer().TakePlaybackContext(), L"clip.mp4",
                                   true, true));
  // The speed is put back before the first assertion can end the test, since TestPlayer() hands
  // out the same component each time. The 1.5 expected below shows that the state keeps the speed
  // it was created with.
  TestPlayer().SetPlaybackSpeed(1.0);
  ASSERT_NE(nullptr, is);
  EXPECT_EQ(&TestPlayer(), is->Owner);
  EXPECT_EQ(1, is->Paused);
  EXPECT_EQ(1, is->PausedOpenFrames);
  EXPECT_STREQ(L"clip.mp4", is->FileName);
  EXPECT_EQ(1, is->VideoPackets.AbortRequest);
  EXPECT_EQ(3, is->PictureQueue.MaxSize);
  EXPECT_EQ(1, is->PictureQueue.KeepLast);
  EXPECT_EQ(16, is->SubpictureQueue.MaxSize);
  EXPECT_EQ(0, is->SubpictureQueue.KeepLast);
  EXPECT_EQ(9, is->SampleQueue.MaxSize);
  EXPECT_EQ(&is->AudioPackets, is->SampleQueue.Packets);
  EXPECT_TRUE(std::isnan(ClockGet(&is->VidClock)));
  EXPECT_EQ(-1, is->ExtClock.Serial);
  // The audio clock watches the serial of the audio packet queue itself, so a new serial there
  // makes the clock stale without a call to it.
  EXPECT_EQ(&is->AudioPackets.Serial, is->AudClock.QueueSerial);
  EXPECT_EQ(-1, is->AudioClockSerial);
  EXPECT_EQ(scVideo, is->SyncType);
  EXPECT_EQ(1.5, is->ExtClock.Speed);
  EXPECT_GT(sizeof(TPlaybackState), 1000000u);

  TROZorada withoutLibraries;
  EXPECT_EQ(nullptr, PlaybackStateCreate(&withoutLibraries, withoutLibraries.TakePlaybackContext(),
                                         L"clip.mp4", false, true));
  EXPECT_EQ("SDL not loaded.", withoutLibraries.LastError());

  // The limit includes the terminating null: a name of kFileNameChars characters is one too long,
  // and 4095 is the longest accepted.
  const std::wstring tooLong(kFileNameChars, L'x');
  EXPECT_EQ(nullptr, PlaybackStateCreate(&TestPlayer(), TestPlayer().TakePlaybackContext(), tooLong,
                                         false, true));
  EXPECT_EQ("File name too long: 4096 characters, at most 4095.", TestPlayer().LastError());
}

}  // namespace
