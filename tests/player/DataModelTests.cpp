// Packet queues, frame queues, clocks and the master-clock choice.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "ffruntime/AVCodecBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "player/FrameQueue.h"
#include "player/PacketQueue.h"
#include "player/PlaybackClock.h"
#include "player/PlaybackState.h"
#include "tests/player/PlayerTestSupport.h"

namespace {

// A safety limit for waits that must end; not a timing assertion.
constexpr auto kMustEndWithin = std::chrono::seconds(10);

class PacketQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { PacketQueueInit(Player(), &Queue); }
  void TearDown() override { PacketQueueDestroy(Player(), &Queue); }
  static TCustomPlayer* Player() { return &TestPlayer(); }

  // A packet with its own buffer of size bytes.
  static AVPacket DataPacket(int size) {
    AVPacket packet{};
    EXPECT_EQ(0, ff::av_new_packet(&packet, size));
    return packet;
  }
  int Put(int size) {
    AVPacket packet = DataPacket(size);
    return PacketQueuePut(Player(), &Queue, &packet);
  }
  int Get(bool block, int32_t* serial = nullptr) {
    AVPacket packet{};
    const int ret = PacketQueueGet(Player(), &Queue, &packet, block, serial);
    if (ret > 0) ff::av_packet_unref(&packet);
    return ret;
  }

  TPacketQueue Queue{};
};

TEST_F(PacketQueueTest, QueueNeverStartedRefusesPutsAndGetsAndReleasesThePacket) {
  AVPacket packet = DataPacket(100);
  EXPECT_EQ(-1, PacketQueuePut(Player(), &Queue, &packet));
  EXPECT_EQ(nullptr, packet.buf) << "a refused packet is released";
  EXPECT_EQ(-1, Get(false));
  EXPECT_EQ(-1, Get(true));
  EXPECT_EQ(0, Queue.Count);
}

TEST_F(PacketQueueTest, StartIncrementsTheSerialEachTimeAndFlushKeepsIt) {
  PacketQueueStart(Player(), &Queue);
  PacketQueueStart(Player(), &Queue);
  EXPECT_EQ(2, Queue.Serial);
  ASSERT_EQ(0, Put(10));
  PacketQueueFlush(Player(), &Queue);
  EXPECT_EQ(2, Queue.Serial);
  EXPECT_EQ(0, Queue.Count);
  EXPECT_EQ(nullptr, Queue.First);
  EXPECT_EQ(nullptr, Queue.Last);
}

TEST_F(PacketQueueTest, SizeCountsPayloadPlusNodeOverheadAndPacketsCarryTheirSerial) {
  PacketQueueStart(Player(), &Queue);
  PacketQueueFlush(Player(), &Queue);
  EXPECT_EQ(0, Queue.Size);
  ASSERT_EQ(0, Put(1000));
  EXPECT_EQ(1088, Queue.Size);
  ASSERT_EQ(0, PacketQueuePut(Player(), &Queue, &Player()->FFlushPacket));  // serial 2
  ASSERT_EQ(0, Put(500));
  EXPECT_EQ(3, Queue.Count);
  EXPECT_EQ(1088 + 88 + 588, Queue.Size);

  int32_t serial = 0;
  ASSERT_EQ(1, Get(false, &serial));
  EXPECT_EQ(1, serial);
  AVPacket flush{};
  ASSERT_EQ(1, PacketQueueGet(Player(), &Queue, &flush, false, &serial));
  EXPECT_EQ(Player()->FFlushPacket.data, flush.data);
  EXPECT_EQ(2, serial);
  ASSERT_EQ(1, Get(false, &serial));
  EXPECT_EQ(2, serial);
  EXPECT_EQ(0, Queue.Size);
  EXPECT_EQ(0, Get(false)) << "an empty running queue answers 0 without blocking";
}

TEST_F(PacketQueueTest, AbortWakesABlockedGetAndStartMakesTheQueueUsableAgain) {
  PacketQueueStart(Player(), &Queue);
  PacketQueueFlush(Player(), &Queue);
  auto blocked = std::async(std::launch::async, [this] { return Get(true); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  PacketQueueAbort(Player(), &Queue);
  ASSERT_EQ(std::future_status::ready, blocked.wait_for(kMustEndWithin));
  EXPECT_EQ(-1, blocked.get());

  ASSERT_EQ(-1, Put(10)) << "an aborted queue refuses packets";
  PacketQueueStart(Player(), &Queue);
  EXPECT_EQ(0, Queue.AbortRequest);
  EXPECT_EQ(2, Queue.Serial);
  EXPECT_EQ(0, Put(10));
}

TEST_F(PacketQueueTest, GetAnswersMinusOneOnceAbortedEvenWithPacketsLeft) {
  PacketQueueStart(Player(), &Queue);
  ASSERT_EQ(0, Put(10));
  PacketQueueAbort(Player(), &Queue);
  EXPECT_EQ(-1, Get(false));
  EXPECT_EQ(2, Queue.Count);
}

TEST_F(PacketQueueTest, DrainPacketStaysWithoutData) {
  PacketQueueStart(Player(), &Queue);
  PacketQueueFlush(Player(), &Queue);
  ASSERT_EQ(0, PacketQueuePutNull(Player(), &Queue, 3));
  AVPacket packet{};
  ASSERT_EQ(1, PacketQueueGet(Player(), &Queue, &packet, false, nullptr));
  EXPECT_EQ(nullptr, packet.data);
  EXPECT_EQ(0, packet.size);
  EXPECT_EQ(3, packet.stream_index);
}

class FrameQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PacketQueueInit(Player(), &Packets);
    PacketQueueStart(Player(), &Packets);
  }
  void TearDown() override {
    FrameQueueDestroy(Player(), &Frames);
    PacketQueueDestroy(Player(), &Packets);
  }
  static TCustomPlayer* Player() { return &TestPlayer(); }
  // Pushes one frame with a picture buffer and the given pts.
  void PushFrame(double pts) {
    TQueuedFrame* slot = FrameQueuePeekWritable(Player(), &Frames);
    ASSERT_NE(nullptr, slot);
    slot->Frame->format = AV_PIX_FMT_GRAY8;
    slot->Frame->width = slot->Frame->height = 16;
    ASSERT_EQ(0, ff::av_frame_get_buffer(slot->Frame, 0));
    slot->Pts = pts;
    FrameQueuePush(Player(), &Frames);
  }

  TPacketQueue Packets{};
  TFrameQueue Frames{};
};

TEST_F(FrameQueueTest, CapacityIsLimitedToSixteenSlots) {
  ASSERT_EQ(0, FrameQueueInit(Player(), &Frames, &Packets, 20, 0));
  EXPECT_EQ(16, Frames.MaxSize);
  for (int i = 0; i < 16; i++) EXPECT_NE(nullptr, Frames.Frames[i].Frame);
}

TEST_F(FrameQueueTest, KeepLastKeepsTheReleasedFrameReadableUntilReleasedAgain) {
  ASSERT_EQ(0, FrameQueueInit(Player(), &Frames, &Packets, 3, 1));
  PushFrame(1.5);
  EXPECT_EQ(1, FrameQueueRemaining(&Frames));
  ASSERT_NE(nullptr, FrameQueuePeekReadable(Player(), &Frames));

  FrameQueueNext(Player(), &Frames);
  EXPECT_EQ(0, FrameQueueRemaining(&Frames));
  EXPECT_EQ(1, Frames.Count);
  TQueuedFrame* last = FrameQueuePeekLast(&Frames);
  EXPECT_EQ(1.5, last->Pts);
  EXPECT_NE(nullptr, last->Frame->buf[0]) << "the last shown frame is still held";

  // The next frame is shown and released: the kept one is freed, the new one is kept.
  PushFrame(2.0);
  EXPECT_EQ(2.0, FrameQueuePeekReadable(Player(), &Frames)->Pts);
  FrameQueueNext(Player(), &Frames);
  EXPECT_EQ(nullptr, Frames.Frames[0].Frame->buf[0]);
  EXPECT_EQ(2.0, FrameQueuePeekLast(&Frames)->Pts);
  EXPECT_EQ(0, FrameQueueRemaining(&Frames));
  // A forced refresh shows the kept frame again.
  EXPECT_EQ(1, FrameQueuePrev(&Frames));
  EXPECT_EQ(2.0, FrameQueuePeek(&Frames)->Pts);
  EXPECT_EQ(1, FrameQueueRemaining(&Frames));
}

TEST_F(FrameQueueTest, AbortingThePacketQueueEndsWaitsOfBothSides) {
  ASSERT_EQ(0, FrameQueueInit(Player(), &Frames, &Packets, 1, 0));
  PushFrame(0);
  auto writer = std::async(std::launch::async, [this] { return FrameQueuePeekWritable(Player(), &Frames); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  PacketQueueAbort(Player(), &Packets);
  FrameQueueSignal(Player(), &Frames);
  ASSERT_EQ(std::future_status::ready, writer.wait_for(kMustEndWithin));
  EXPECT_EQ(nullptr, writer.get());
  EXPECT_EQ(nullptr, FrameQueuePeekReadable(Player(), &Frames));
}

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
  EXPECT_GE(reading, 12.0 - kRounding);
  EXPECT_LE(reading, 10.0 + 2.0 * (readBy - setAt) + kRounding);

  const double changeFrom = ClockNow();
  const double before = ClockGet(&Clock);
  ClockSetSpeed(&Clock, 0.5);
  const double after = ClockGet(&Clock);
  const double changeBy = ClockNow();
  EXPECT_EQ(0.5, Clock.Speed);
  EXPECT_GE(after, before - kRounding);
  EXPECT_LE(after, before + 2.0 * (changeBy - changeFrom) + kRounding);
}

TEST_F(ClockTest, SyncToSlave) {
  struct TCase {
    double clock, slave;  // NaN: never set
    double expected;      // NaN: expected to stay unset
  };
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
    Clock.Paused = Slave.Paused = 1;
    ClockSyncToSlave(&Clock, &Slave);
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
  const TCase cases[] = {
      {0.04, 0, 40000},                    // rounded, not cut: 0.04 s is 39999.99... us
      {1.5, 500000, 1000000},              // from the input's start
      {0.2, 500000, -300000},              // before the start
      {NAN, 0, AV_NOPTS_VALUE},
      {INFINITY, 0, AV_NOPTS_VALUE},
      {-1e300, 0, AV_NOPTS_VALUE},
      {9.2e12, 0, 9200000000000000000},   // the largest times still fit
      {9.3e12, 0, AV_NOPTS_VALUE},
      {-9.2e12, 100000000000000000, AV_NOPTS_VALUE},  // the start's subtraction would overflow
  };
  for (const TCase& c : cases) {
    TStatePtr is = MakeState();
    ASSERT_NE(nullptr, is);
    is->StartTime = c.startTime;
    EXPECT_EQ(c.expected, PositionMicroseconds(is.get(), c.seconds)) << c.seconds << " s, start " << c.startTime;
  }
}

TEST(MasterClockTest, ChoiceFollowsSyncTypeAndOpenStreamsAndIsCached) {
  AVStream video{}, audio{};
  struct TCase {
    TSyncClock syncType;
    bool hasVideo, hasAudio;
    TSyncClock expected;
  };
  const TCase cases[] = {
      {scAudio, true, true, scAudio},     {scAudio, true, false, scVideo},
      {scAudio, false, false, scExternal}, {scVideo, true, true, scVideo},
      {scVideo, false, true, scAudio},     {scVideo, false, false, scExternal},
      {scExternal, true, true, scExternal},
  };
  for (const TCase& c : cases) {
    TStatePtr is = MakeState();
    ASSERT_NE(nullptr, is);
    is->SyncType = c.syncType;
    is->VideoStream = c.hasVideo ? &video : nullptr;
    is->AudioStream = c.hasAudio ? &audio : nullptr;
    EXPECT_EQ(c.expected, MasterSyncType(is.get()))
        << "sync " << c.syncType << " video " << c.hasVideo << " audio " << c.hasAudio;
    is->VideoStream = is->AudioStream = nullptr;
  }

  TStatePtr is = MakeState();
  is->SyncType = scAudio;
  is->VideoStream = &video;
  ASSERT_EQ(scVideo, MasterSyncType(is.get()));
  is->AudioStream = &audio;
  EXPECT_EQ(scVideo, MasterSyncType(is.get())) << "the cached choice stays";
  is->MasterSyncCached = 0;
  EXPECT_EQ(scAudio, MasterSyncType(is.get()));
  is->VideoStream = is->AudioStream = nullptr;
}

TEST(PlaybackStateTest, NewStateHasStoppedQueuesUnsetClocksAndTheComponentsSettings) {
  TestPlayer().SetSyncType(scVideo);
  TestPlayer().SetPlaybackSpeed(1.5);
  TStatePtr is(PlaybackStateCreate(&TestPlayer(), TestPlayer().TakePlaybackContext(), L"clip.mp4",
                                   true, true));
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
  EXPECT_EQ(&is->AudioPackets.Serial, is->AudClock.QueueSerial);
  EXPECT_EQ(-1, is->AudioClockSerial);
  EXPECT_EQ(scVideo, is->SyncType);
  EXPECT_EQ(1.5, is->ExtClock.Speed);
  EXPECT_GT(sizeof(TPlaybackState), 1000000u);

  TROZorada withoutLibraries;
  EXPECT_EQ(nullptr, PlaybackStateCreate(&withoutLibraries, withoutLibraries.TakePlaybackContext(),
                                         L"clip.mp4", false, true));
  EXPECT_EQ("SDL not loaded.", withoutLibraries.LastError());

  const std::wstring tooLong(kFileNameChars, L'x');
  EXPECT_EQ(nullptr, PlaybackStateCreate(&TestPlayer(), TestPlayer().TakePlaybackContext(), tooLong,
                                         false, true));
  EXPECT_EQ("File name too long: 4096 characters, at most 4095.", TestPlayer().LastError());
}

}  // namespace
