// Packet and frame queues on their own: SDL's library for its mutexes and conditions (SDL itself
// never started) and FFmpeg's packet and frame calls, without the player component, a decoder or
// a display.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "ffruntime/AVCodecBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/FFLoad.h"
#include "ffruntime/SDLLoader.h"
#include "player/base/PlaybackContext.h"
#include "player/queues/FrameQueue.h"
#include "player/queues/PacketQueue.h"
#include "rtl/DynLib.h"

namespace {

// A safety limit for waits that must end; not a timing assertion.
constexpr auto kMustEndWithin = std::chrono::seconds(10);

AVPacket gFlushPacket{};
// Created last in SetUp, so it stays null when a library fails to load, and QueueContext() then
// throws instead of handing out a half-made context.
TPlaybackContext* gContext = nullptr;

AVPacket& FlushPacket() { return gFlushPacket; }

// The queues' context: the SDL table and the flush packet, nothing else.
const TPlaybackContext& QueueContext() {
  if (!gContext) throw std::runtime_error("the queue libraries are not loaded");
  return *gContext;
}

class TQueueEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeSDLLoader();
    InitializeFFLoad();
    // libavcodec depends on libavutil, so libavutil is loaded first.
    ASSERT_TRUE(FFLoader()->Load(libAVUtil)) << FFLoader()->LastError();
    ASSERT_TRUE(FFLoader()->Load(libAVCodec)) << FFLoader()->LastError();
    FSDL = std::make_unique<TSDLLoader>();
    ASSERT_TRUE(FSDL->Load("", kSDLLibraryName)) << FSDL->LastError();
    // One more reference keeps the libraries mapped to the end, so that the leak checker of
    // sanitizer builds still sees their own allocations as reachable after the loaders let go.
    rtl::LoadLibrary(FFLoader()->LibraryFileName(libAVCodec));
    rtl::LoadLibrary(FFLoader()->LibraryFileName(libAVUtil));
    rtl::LoadLibrary(kSDLLibraryName);
    // The packet's data points at the packet itself, an address that no packet's allocated buffer
    // can share, so a reader can tell a flush by its pointer. Its size stays 0 and it has no
    // buffer to release.
    gFlushPacket.data = reinterpret_cast<uint8_t*>(&gFlushPacket);
    gContext = new TPlaybackContext();
    gContext->SDL.CopyFrom(*FSDL);
    gContext->FlushPacket = &gFlushPacket;
  }
  void TearDown() override {
    // The context goes before the SDL loader whose table it copied, and the loader objects go
    // before the two finalizers.
    delete gContext;
    gContext = nullptr;
    FSDL.reset();
    FinalizeFFLoad();
    FinalizeSDLLoader();
  }

 private:
  std::unique_ptr<TSDLLoader> FSDL;
};

// The initialiser registers the environment before main runs; GoogleTest then owns it.
const bool gEnvironmentAdded = [] {
  ::testing::AddGlobalTestEnvironment(new TQueueEnvironment);
  return true;
}();

}  // namespace

class PacketQueueTest : public ::testing::Test {
 protected:
  // The queue is only initialised here, not started, so a test that wants it to accept packets
  // calls PacketQueueStart itself.
  void SetUp() override { PacketQueueInit(&QueueContext(), &Queue); }
  void TearDown() override { PacketQueueDestroy(&Queue); }

  // A packet with its own buffer of size bytes.
  static AVPacket DataPacket(int size) {
    // The caller gets the only reference to the buffer and must queue the packet or unref it.
    AVPacket packet{};
    EXPECT_EQ(0, ff::av_new_packet(&packet, size));
    return packet;
  }
  int Put(int size) {
    AVPacket packet = DataPacket(size);
    return PacketQueuePut(&Queue, &packet);
  }
  // Answers 1 for a packet, 0 for an empty queue when not blocking and -1 once aborted. The
  // payload is released at once, so a test that looks at a packet's contents calls PacketQueueGet
  // directly.
  int Get(bool block, int32_t* serial = nullptr) {
    AVPacket packet{};
    const int ret = PacketQueueGet(&Queue, &packet, block, serial);
    if (ret > 0) ff::av_packet_unref(&packet);
    return ret;
  }

  TPacketQueue Queue{};
};

TEST_F(PacketQueueTest, QueueNeverStartedRefusesPutsAndGetsAndReleasesThePacket) {
  AVPacket packet = DataPacket(100);
  EXPECT_EQ(-1, PacketQueuePut(&Queue, &packet));
  EXPECT_EQ(nullptr, packet.buf) << "a refused packet is released";
  EXPECT_EQ(-1, Get(false));
  // A queue that was never started counts as aborted, so even a blocking get must return at once;
  // if it waited, nothing would wake it.
  EXPECT_EQ(-1, Get(true));
  EXPECT_EQ(0, Queue.Count);
}

TEST_F(PacketQueueTest, StartIncrementsTheSerialEachTimeAndFlushKeepsIt) {
  PacketQueueStart(&Queue);
  PacketQueueStart(&Queue);
  // The serial goes from 0 to 1 to 2 with the two starts. The flush below then empties the list,
  // and the serial stays at 2.
  EXPECT_EQ(2, Queue.Serial);
  ASSERT_EQ(0, Put(10));
  PacketQueueFlush(&Queue);
  EXPECT_EQ(2, Queue.Serial);
  EXPECT_EQ(0, Queue.Count);
  EXPECT_EQ(nullptr, Queue.First);
  EXPECT_EQ(nullptr, Queue.Last);
}

TEST_F(PacketQueueTest, SizeCountsPayloadPlusNodeOverheadAndPacketsCarryTheirSerial) {
  PacketQueueStart(&Queue);
  // A start queues a flush packet of its own. Removing it lets the sizes below count from 0, while
  // the serial it brought, 1, stays.
  PacketQueueFlush(&Queue);
  EXPECT_EQ(0, Queue.Size);
  ASSERT_EQ(0, Put(1000));
  // 1000 bytes of payload plus 88 for the node.
  EXPECT_EQ(1088, Queue.Size);
  ASSERT_EQ(0, PacketQueuePut(&Queue, &FlushPacket()));  // serial 2
  ASSERT_EQ(0, Put(500));
  EXPECT_EQ(3, Queue.Count);
  // The flush packet has no payload and adds only its node's 88, and the last packet adds 500 +
  // 88, which makes 1764 for the three.
  EXPECT_EQ(1088 + 88 + 588, Queue.Size);

  int32_t serial = 0;
  // Packets leave in the order they came, each with the serial it was queued under: the first was
  // put before the flush and keeps 1, while the flush and the packet after it carry 2.
  ASSERT_EQ(1, Get(false, &serial));
  EXPECT_EQ(1, serial);
  AVPacket flush{};
  ASSERT_EQ(1, PacketQueueGet(&Queue, &flush, false, &serial));
  EXPECT_EQ(FlushPacket().data, flush.data);
  EXPECT_EQ(2, serial);
  ASSERT_EQ(1, Get(false, &serial));
  EXPECT_EQ(2, serial);
  EXPECT_EQ(0, Queue.Size);
  EXPECT_EQ(0, Get(false)) << "an empty running queue answers 0 without blocking";
}

TEST_F(PacketQueueTest, AbortWakesABlockedGetAndStartMakesTheQueueUsableAgain) {
  PacketQueueStart(&Queue);
  // Without this the blocking get would take the flush packet that the start queued and return 1
  // without waiting.
  PacketQueueFlush(&Queue);
  auto blocked = std::async(std::launch::async, [this] { return Get(true); });
  // Gives the other thread time to enter the wait. If it is late, it finds the queue already
  // aborted and still answers -1, so the result does not hang on this delay.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  PacketQueueAbort(&Queue);
  ASSERT_EQ(std::future_status::ready, blocked.wait_for(kMustEndWithin));
  EXPECT_EQ(-1, blocked.get());

  ASSERT_EQ(-1, Put(10)) << "an aborted queue refuses packets";
  PacketQueueStart(&Queue);
  EXPECT_EQ(0, Queue.AbortRequest);
  EXPECT_EQ(2, Queue.Serial);
  EXPECT_EQ(0, Put(10));
}

TEST_F(PacketQueueTest, GetAnswersMinusOneOnceAbortedEvenWithPacketsLeft) {
  PacketQueueStart(&Queue);
  ASSERT_EQ(0, Put(10));
  PacketQueueAbort(&Queue);
  EXPECT_EQ(-1, Get(false));
  // The two are the start's flush packet and the 10-byte one. An abort removes nothing; the
  // packets stay until a flush or the destroy in TearDown.
  EXPECT_EQ(2, Queue.Count);
}

TEST_F(PacketQueueTest, DrainPacketStaysWithoutData) {
  PacketQueueStart(&Queue);
  PacketQueueFlush(&Queue);
  // A drain packet has null data, unlike a flush, whose data is set, and carries the stream index
  // it was given.
  ASSERT_EQ(0, PacketQueuePutNull(&Queue, 3));
  AVPacket packet{};
  ASSERT_EQ(1, PacketQueueGet(&Queue, &packet, false, nullptr));
  EXPECT_EQ(nullptr, packet.data);
  EXPECT_EQ(0, packet.size);
  EXPECT_EQ(3, packet.stream_index);
}

class FrameQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PacketQueueInit(&QueueContext(), &Packets);
    // The frame queue takes its abort state from this packet queue, so the packet queue has to be
    // running or the peeks would answer null. Frames is left to each test, which picks its own
    // capacity and keep-last setting.
    PacketQueueStart(&Packets);
  }
  void TearDown() override {
    // The frame queue refers to the packet queue, so it is destroyed first.
    FrameQueueDestroy(&Frames);
    PacketQueueDestroy(&Packets);
  }
  // Pushes one frame with a picture buffer and the given pts.
  void PushFrame(double pts) {
    // The slot belongs to the queue and is filled in place; readers see it only after the push. On
    // a full queue this call waits, so a test must leave room before it pushes.
    TQueuedFrame* slot = FrameQueuePeekWritable(&Frames);
    ASSERT_NE(nullptr, slot);
    slot->Frame->format = AV_PIX_FMT_GRAY8;
    slot->Frame->width = slot->Frame->height = 16;
    // The buffer is sized from the format, width and height, so these are set first.
    ASSERT_EQ(0, ff::av_frame_get_buffer(slot->Frame, 0));
    slot->Pts = pts;
    FrameQueuePush(&Frames);
  }

  TPacketQueue Packets{};
  TFrameQueue Frames{};
};

TEST_F(FrameQueueTest, CapacityIsLimitedToSixteenSlots) {
  ASSERT_EQ(0, FrameQueueInit(&QueueContext(), &Frames, &Packets, 20, 0));
  EXPECT_EQ(16, Frames.MaxSize);
  for (int i = 0; i < 16; i++) EXPECT_NE(nullptr, Frames.Frames[i].Frame);
}

TEST_F(FrameQueueTest, KeepLastKeepsTheReleasedFrameReadableUntilReleasedAgain) {
  ASSERT_EQ(0, FrameQueueInit(&QueueContext(), &Frames, &Packets, 3, 1));
  PushFrame(1.5);
  EXPECT_EQ(1, FrameQueueRemaining(&Frames));
  ASSERT_NE(nullptr, FrameQueuePeekReadable(&Frames));

  // With keep-last on, the first release only marks the frame as shown: it still counts in Count
  // (1), but Remaining is 1 - 1 = 0.
  FrameQueueNext(&Frames);
  EXPECT_EQ(0, FrameQueueRemaining(&Frames));
  EXPECT_EQ(1, Frames.Count);
  TQueuedFrame* last = FrameQueuePeekLast(&Frames);
  EXPECT_EQ(1.5, last->Pts);
  EXPECT_NE(nullptr, last->Frame->buf[0]) << "the last shown frame is still held";

  // The next frame is shown and released: the kept one is freed, the new one is kept.
  PushFrame(2.0);
  // Two frames are held now, 1.5 already shown and 2.0 not, so the reader gets 2.0. The release
  // after it clears slot 0 and leaves 2.0 as the kept frame.
  EXPECT_EQ(2.0, FrameQueuePeekReadable(&Frames)->Pts);
  FrameQueueNext(&Frames);
  EXPECT_EQ(nullptr, Frames.Frames[0].Frame->buf[0]);
  EXPECT_EQ(2.0, FrameQueuePeekLast(&Frames)->Pts);
  EXPECT_EQ(0, FrameQueueRemaining(&Frames));
  // A forced refresh shows the kept frame again.
  EXPECT_EQ(1, FrameQueuePrev(&Frames));
  // Stepping back has removed the shown mark from the kept frame, so it is the current one again
  // and Remaining returns to 1.
  EXPECT_EQ(2.0, FrameQueuePeek(&Frames)->Pts);
  EXPECT_EQ(1, FrameQueueRemaining(&Frames));
}

TEST_F(FrameQueueTest, AbortingThePacketQueueEndsWaitsOfBothSides) {
  // With a single slot, one pushed frame fills the queue and the writer below has to wait.
  ASSERT_EQ(0, FrameQueueInit(&QueueContext(), &Frames, &Packets, 1, 0));
  PushFrame(0);
  auto writer = std::async(std::launch::async, [this] { return FrameQueuePeekWritable(&Frames); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  PacketQueueAbort(&Packets);
  // The abort does not wake waits on the frame queue, so they need this signal. It comes after the
  // abort because a writer woken earlier would find the queue still full and running, and sleep
  // again.
  FrameQueueSignal(&Frames);
  ASSERT_EQ(std::future_status::ready, writer.wait_for(kMustEndWithin));
  EXPECT_EQ(nullptr, writer.get());
  // The reader gets null although the pushed frame was never read: an abort outranks frames that
  // are left.
  EXPECT_EQ(nullptr, FrameQueuePeekReadable(&Frames));
}
