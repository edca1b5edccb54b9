// The decode step and the video frame fetch on generated clips.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "ffruntime/AVCodecBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/FFHelpers.h"
#include "ffruntime/SDLMutexLock.h"
#include "player/decode/FrameDecoding.h"
#include "player/queues/PacketQueue.h"
#include "player/clock/PlaybackClock.h"
#include "player/PlaybackState.h"
#include "player/base/SharedAccess.h"
#include "rtl/Exception.h"
#include "tests/player/PlayerTestSupport.h"
#include "tools/decode/PictureCode.h"

namespace {

constexpr const char* kBFramesClip = "h264_bframes.mp4";  // 75 frames, GOP 12, 3 B-frames
constexpr int kBFramesClipFrames = 75;

// Index of the n-th key frame packet (from 0).
size_t KeyPacket(const TTestInput& input, int n) {
  for (size_t i = 0; i < input.Packets().size(); i++)
    if ((input.Packets()[i]->flags & AV_PKT_FLAG_KEY) && n-- == 0) return i;
  throw std::runtime_error("not enough key frames");
}

void PutPackets(TDecoderRig& rig, const TTestInput& input, size_t from) {
  for (size_t i = from; i < input.Packets().size(); i++) rig.Put(input.PacketCopy(i));
}

struct TDecoded {
  int64_t Pts;
  int Serial;
  int64_t Code;
};

// Steps until the decoder reports that it finished; every step before returns one frame.
std::vector<TDecoded> DecodeToEnd(TDecoderRig& rig) {
  std::vector<TDecoded> decoded;
  TFramePtr frame = MakeFrame();
  int got;
  while ((got = rig.Step(frame.get())) == 1) {
    const framecode::TReading reading = ReadPictureCode(frame.get());
    decoded.push_back(
        {frame->pts, rig.Decoder.PacketSerial, reading.Readable ? reading.Frame : -1});
    ff::av_frame_unref(frame.get());
  }
  EXPECT_EQ(0, got);
  return decoded;
}

TEST(DecodeStepTest, FlushSkipsOldSerialPacketsAndFramesTheCodecStillHeld) {
  TTestInput input(MediaFile(kBFramesClip), AVMEDIA_TYPE_VIDEO);
  TStatePtr is = MakeState();
  TestPlayer().FState = is.get();
  TDecoderRig rig(input.Codec());
  rig.Start();
  PutPackets(rig, input, 0);
  TFramePtr frame = MakeFrame();
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(1, rig.Step(frame.get()));
    ff::av_frame_unref(frame.get());
  }
  // A seek: the rest of serial 1 stays queued in front of the flush packet.
  is->FlushConsumed = 0;
  const size_t key = KeyPacket(input, 2);
  const int64_t keyPts = input.Packets()[key]->pts;
  rig.PutFlush();
  PutPackets(rig, input, key);
  rig.PutDrain();

  const std::vector<TDecoded> decoded = DecodeToEnd(rig);
  ASSERT_FALSE(decoded.empty());
  EXPECT_EQ(1, is->FlushConsumed);
  for (const TDecoded& d : decoded) {
    EXPECT_EQ(2, d.Serial);
    EXPECT_GE(d.Pts, keyPts) << "a frame of the old serial came out";
  }
  EXPECT_EQ(static_cast<size_t>(kBFramesClipFrames - 24), decoded.size());
  EXPECT_EQ(24, decoded.front().Code);
}

TEST(DecodeStepTest, PacketsOfAnOldSerialAreNeverGivenToTheCodec) {
  TTestInput input(MediaFile("mjpeg_pcm.avi"), AVMEDIA_TYPE_VIDEO, "1");
  TDecoderRig rig(input.Codec());
  rig.Start();
  // A packet that the codec would refuse, queued before a seek and so left stale by it.
  constexpr int kGarbageSize = 1000;
  AVPacket garbage{};
  ASSERT_EQ(0, ff::av_new_packet(&garbage, kGarbageSize));
  std::memset(garbage.data, 0x55, kGarbageSize);
  rig.Put(garbage);
  rig.PutFlush();
  rig.Put(input.PacketCopy(1));
  rig.PutFlush();
  rig.Put(input.PacketCopy(2));
  rig.PutDrain();
  TLogCapture log;
  const std::vector<TDecoded> decoded = DecodeToEnd(rig);
  EXPECT_FALSE(log.Contains(kVideoDecodeFailed)) << "a stale packet was decoded";
  ASSERT_EQ(1u, decoded.size()) << "only the newest generation is decoded";
  EXPECT_EQ(3, decoded[0].Serial);
  EXPECT_EQ(2, decoded[0].Code);
}

TEST(DecodeStepTest, DrainReturnsEveryBufferedFrameThenFinishesAtTheSerial) {
  TTestInput input(MediaFile(kBFramesClip), AVMEDIA_TYPE_VIDEO);
  TDecoderRig rig(input.Codec());
  rig.Start();
  PutPackets(rig, input, 0);
  rig.PutDrain();
  const std::vector<TDecoded> decoded = DecodeToEnd(rig);
  ASSERT_EQ(static_cast<size_t>(kBFramesClipFrames), decoded.size());
  for (size_t i = 0; i < decoded.size(); i++) EXPECT_EQ(static_cast<int64_t>(i), decoded[i].Code);
  EXPECT_EQ(1, rig.Decoder.Finished);

  // A flush after the end decodes again: Finished is cleared and frames come from the start.
  rig.PutFlush();
  PutPackets(rig, input, 0);
  rig.PutDrain();
  TFramePtr frame = MakeFrame();
  ASSERT_EQ(1, rig.Step(frame.get()));
  EXPECT_EQ(0, rig.Decoder.Finished);
  EXPECT_EQ(0, ReadPictureCode(frame.get()).Frame);
}

// Picture times in output order with a decoder-reorder setting; withoutPts strips the packets'
// pts and leaves only their dts.
std::vector<int64_t> PictureTimes(TDecoderReorder reorder, const TTestInput& input,
                                  bool withoutPts = false) {
  TestPlayer().SetDecoderReorderPts(reorder);
  TDecoderRig rig(input.Codec());
  rig.Start();
  for (size_t i = 0; i < input.Packets().size(); i++) {
    AVPacket packet = input.PacketCopy(i);
    if (withoutPts) packet.pts = AV_NOPTS_VALUE;
    rig.Put(packet);
  }
  rig.PutDrain();
  std::vector<int64_t> times;
  for (const TDecoded& d : DecodeToEnd(rig)) times.push_back(d.Pts);
  return times;
}

TEST(DecodeStepTest, DecoderReorderChoosesBestEffortPacketPtsOrPacketDts) {
  std::vector<int64_t> pts, dts;
  {
    TTestInput input(MediaFile(kBFramesClip), AVMEDIA_TYPE_VIDEO);
    for (const auto& packet : input.Packets()) {
      pts.push_back(packet->pts);
      dts.push_back(packet->dts);
    }
  }
  std::sort(pts.begin(), pts.end());
  for (TDecoderReorder reorder : {drBestEffort, drPacketPts}) {
    TTestInput input(MediaFile(kBFramesClip), AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(pts, PictureTimes(reorder, input)) << "decoder-reorder " << reorder;
  }
  // With 0 a picture takes the dts of the packet it came out with.
  TTestInput input(MediaFile(kBFramesClip), AVMEDIA_TYPE_VIDEO);
  const std::vector<int64_t> times = PictureTimes(drPacketDts, input);
  EXPECT_NE(pts, times);
  for (int64_t t : times) {
    if (t != AV_NOPTS_VALUE) {
      EXPECT_NE(dts.end(), std::find(dts.begin(), dts.end(), t)) << t;
    }
  }
  // Packets with a dts only: the best-effort time still knows the pictures (in increasing
  // order), the packet's pts knows none.
  {
    TTestInput dtsOnly(MediaFile(kBFramesClip), AVMEDIA_TYPE_VIDEO);
    std::vector<int64_t> bestEffort = PictureTimes(drBestEffort, dtsOnly, true);
    ASSERT_EQ(pts.size(), bestEffort.size());
    std::erase(bestEffort, AV_NOPTS_VALUE);
    EXPECT_GT(bestEffort.size(), pts.size() / 2);
    EXPECT_TRUE(std::is_sorted(bestEffort.begin(), bestEffort.end()));
  }
  TTestInput dtsOnly(MediaFile(kBFramesClip), AVMEDIA_TYPE_VIDEO);
  const std::vector<int64_t> packetPts = PictureTimes(drPacketPts, dtsOnly, true);
  EXPECT_EQ(std::vector<int64_t>(pts.size(), AV_NOPTS_VALUE), packetPts);
}

TEST(DecodeStepTest, AudioWithoutTimestampsContinuesInSampleUnits) {
  TTestInput input(MediaFile("h264_aac.mp4"), AVMEDIA_TYPE_AUDIO);
  TDecoderRig rig(input.Codec());
  rig.Start();
  // The first packets keep their times (the very first one is only the encoder's priming).
  constexpr size_t kTimedPackets = 2;
  for (size_t i = 0; i < input.Packets().size(); i++) {
    AVPacket packet = input.PacketCopy(i);
    if (i >= kTimedPackets) packet.pts = packet.dts = AV_NOPTS_VALUE;
    rig.Put(packet);
  }
  rig.PutDrain();
  TFramePtr frame = MakeFrame();
  ASSERT_EQ(1, rig.Step(frame.get()));
  ASSERT_NE(AV_NOPTS_VALUE, frame->pts);
  int64_t expected = frame->pts + frame->nb_samples;
  ff::av_frame_unref(frame.get());
  int frames = 1;
  while (rig.Step(frame.get()) == 1) {
    ASSERT_EQ(expected, frame->pts) << "frame " << frames;
    expected += frame->nb_samples;
    frames++;
    ff::av_frame_unref(frame.get());
  }
  EXPECT_GT(frames, 10);
  EXPECT_EQ(expected, rig.Decoder.NextPts);
}

TEST(DecodeStepTest, DecodeFailureIsLoggedAndDecodingGoesOn) {
  struct TCase {
    const char* clip;
    AVMediaType type;
    const char* text;
  };
  const TCase cases[] = {{"mjpeg_pcm.avi", AVMEDIA_TYPE_VIDEO, kVideoDecodeFailed},
                         {"h264_aac.mp4", AVMEDIA_TYPE_AUDIO, kAudioDecodeFailed}};
  constexpr int kGarbageSize = 1000;
  constexpr uint8_t kGarbageByte = 0x55;
  for (const TCase& c : cases) {
    TTestInput input(MediaFile(c.clip), c.type, "1");
    TDecoderRig rig(input.Codec());
    rig.Start();
    AVPacket garbage{};
    ASSERT_EQ(0, ff::av_new_packet(&garbage, kGarbageSize));
    std::memset(garbage.data, kGarbageByte, kGarbageSize);
    garbage.pts = garbage.dts = input.Packets()[0]->pts;
    TLogCapture log;
    rig.Put(garbage);
    PutPackets(rig, input, 0);
    rig.PutDrain();
    TFramePtr frame = MakeFrame();
    int frames = 0;
    while (rig.Step(frame.get()) == 1) {
      frames++;
      ff::av_frame_unref(frame.get());
    }
    EXPECT_TRUE(log.Contains(c.text)) << c.clip;
    EXPECT_GT(frames, 10) << c.clip;
  }
}

TEST(DecodeStepTest, BitmapSubtitlesDecodeAndDrain) {
  TTestInput input(MediaFile("dvdsub.mkv"), AVMEDIA_TYPE_SUBTITLE);
  TDecoderRig rig(input.Codec());
  rig.Start();
  PutPackets(rig, input, 0);
  rig.PutDrain();
  AVSubtitle subtitle{};
  int subtitles = 0;
  while (rig.Step(nullptr, &subtitle) == 1) {
    EXPECT_EQ(0, subtitle.format);
    ff::avsubtitle_free(&subtitle);
    subtitles++;
  }
  EXPECT_EQ(2, subtitles);
  EXPECT_EQ(1, rig.Decoder.Finished);
}

// Stops a rig whose decoder still waits for packets after a time limit, by aborting its queue:
// the waiting step then answers -1 instead of hanging the suite.
class TDecodeWatchdog {
 public:
  explicit TDecodeWatchdog(TDecoderRig& rig)
      : FThread([this, &rig] {
          std::unique_lock lock(FMutex);
          if (!FDone.wait_for(lock, kLimit, [this] { return FFinished; }))
            PacketQueueAbort(&rig.Queue);
        }) {}
  ~TDecodeWatchdog() {
    {
      std::lock_guard lock(FMutex);
      FFinished = true;
    }
    FDone.notify_one();
    FThread.join();
  }

 private:
  static constexpr std::chrono::seconds kLimit{20};
  std::mutex FMutex;
  std::condition_variable FDone;
  bool FFinished = false;
  std::thread FThread;
};

// Files cut inside their media data: a frame-threaded codec answers the damaged last picture's
// error only while it drains. The drain ends there: the decoder is Finished at the serial and
// the step answers 0 instead of waiting for packets that never come.
TEST(DecodeStepTest, ErrorWhileDrainingACutFileEndsTheDrain) {
  const std::string source =
      MakeClip("drain_source.mp4", "--video h264 --bframes 3 --size 640x360 --faststart");
  const auto size = std::filesystem::file_size(source);
  int drainErrors = 0;
  for (int percent = 20; percent <= 90; percent += 10) {
    const std::string name = "cut" + std::to_string(percent) + ".mp4";
    const std::string cut = MakeClip(
        name, "--truncate '" + source + "' --bytes " + std::to_string(size * percent / 100));
    TTestInput input(cut, AVMEDIA_TYPE_VIDEO, "4");
    TDecoderRig rig(input.Codec());
    rig.Start();
    PutPackets(rig, input, 0);
    rig.PutDrain();
    TLogCapture log;
    {
      TDecodeWatchdog watchdog(rig);
      const size_t frames = DecodeToEnd(rig).size();
      EXPECT_EQ(1, rig.Decoder.Finished) << name;
      EXPECT_GT(frames, 0u) << name;
    }
    if (HasFailure()) break;
    if (log.Contains(kVideoDecodeFailed)) drainErrors++;
  }
  EXPECT_GT(drainErrors, 0) << "no cut made the codec fail: the case is not covered";
}

// A player that counts the position reports of the decode step. It shares the suite player's
// SDL table and has a flush packet of its own.
class TCountingPlayer : public TROZorada {
 public:
  TCountingPlayer() { FSDL = TestPlayer().FSDL; }
  ~TCountingPlayer() override { FState = nullptr; }
  void ReportPosition() override { Reports++; }
  int Reports = 0;
};

TEST(DecodeStepTest, DrainingVideoDecoderReportsThePositionWhileTheEndIsNotReported) {
  struct TCase {
    AVMediaType type;
    int endReported;
    bool reports;
  };
  const TCase cases[] = {{AVMEDIA_TYPE_VIDEO, 0, true},
                         {AVMEDIA_TYPE_VIDEO, 1, false},
                         {AVMEDIA_TYPE_AUDIO, 0, false}};
  for (const TCase& c : cases) {
    TCountingPlayer player;
    TTestInput input(MediaFile("h264_aac.mp4"), c.type);
    TStatePtr is = MakeState();
    is->EndReported = c.endReported;
    player.FState = is.get();
    TPacketQueue queue{};
    const TPlaybackContext context = player.TakePlaybackContext();
    PacketQueueInit(&context, &queue);
    PacketQueueStart(&queue);
    TStreamDecoder decoder;
    DecoderInit(&decoder, input.Codec(), &queue, is->ContinueReadCond);
    for (size_t i = 0; i < input.Packets().size(); i++) {
      AVPacket packet = input.PacketCopy(i);
      PacketQueuePut(&queue, &packet);
    }
    PacketQueuePutNull(&queue, 0);
    TFramePtr frame = MakeFrame();
    ASSERT_EQ(1, DecodeStep({context, is.get()}, &decoder, frame.get(), nullptr));
    EXPECT_EQ(0, player.Reports) << "nothing to report before the drain";
    do ff::av_frame_unref(frame.get());
    while (DecodeStep({context, is.get()}, &decoder, frame.get(), nullptr) == 1);
    EXPECT_EQ(c.reports, player.Reports > 0)
        << "type " << c.type << " end reported " << c.endReported;
    DecoderDestroy(&decoder);
    PacketQueueDestroy(&queue);
  }
}

// The read thread, resting on a queue that has read ahead enough, is woken as soon as the
// decoder takes the queue down to the read-ahead count, not only once it has run dry.
TEST(DecodeStepTest, TakingTheQueueDownToTheReadAheadWakesTheReadThread) {
  TTestInput input(MediaFile("mjpeg_pcm.avi"), AVMEDIA_TYPE_VIDEO, "1");
  ASSERT_GT(input.Packets().size(), static_cast<size_t>(kReadAheadPackets + 3));
  TStatePtr is = MakeState();
  const TSDLFunctionTable& sdl = TestPlayer().FSDL;
  PacketQueueStart(&is->VideoPackets);
  DecoderInit(&is->VideoDecoder, input.Codec(), &is->VideoPackets, is->ContinueReadCond);
  is->VideoDecoder.EmptyQueueMutex = is->ContinueReadMutex;
  for (int i = 0; i < kReadAheadPackets + 3; i++) {
    AVPacket packet = input.PacketCopy(i);
    PacketQueuePut(&is->VideoPackets, &packet);
  }
  bool resting = false;
  int woken = -1, countAtWake = -1;
  std::thread reader([&] {
    TSDLMutexLock lock(sdl, is->ContinueReadMutex);
    resting = true;
    woken = sdl.SDL_CondWaitTimeout(is->ContinueReadCond, is->ContinueReadMutex, 10000);
    countAtWake = LoadShared(is->VideoPackets.Count);
  });
  // Once the mutex is free after resting was set, the reader is inside its wait.
  for (bool inWait = false; !inWait;) {
    TSDLMutexLock lock(sdl, is->ContinueReadMutex);
    inWait = resting;
  }
  TFramePtr frame = MakeFrame();
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(1, DecodeStep({*is->Context, is.get()}, &is->VideoDecoder, frame.get(), nullptr));
    ff::av_frame_unref(frame.get());
  }
  reader.join();
  EXPECT_EQ(0, woken) << "the wait timed out: nobody woke the read thread";
  EXPECT_EQ(kReadAheadPackets, countAtWake);
  DecoderDestroy(&is->VideoDecoder);
}

TEST(DecodeStepTest, ImpossibleStreamTypeRaises) {
  AVCodecContext* context = ff::avcodec_alloc_context3(nullptr);
  context->codec_type = AVMEDIA_TYPE_DATA;
  TDecoderRig rig(context);
  TFramePtr frame = MakeFrame();
  EXPECT_THROW(rig.Step(frame.get()), rtl::Exception);
  ff::avcodec_free_context(&context);
}

// A playback state over an intra-only clip decoded without codec threads, so that every packet
// gives its picture at once; the audio clock (master unless video leads) stands clockAhead
// seconds after the first picture, and the video clock was last set at videoClockSerial.
struct TEarlyDropRig {
  TEarlyDropRig(TSyncClock syncType, bool morePackets, double clockAhead, int videoClockSerial)
      : Input(MediaFile("mjpeg_pcm.avi"), AVMEDIA_TYPE_VIDEO, "1"), State(MakeState()) {
    TPlaybackState* is = State.get();
    is->FormatContext = Input.Format();
    is->VideoStream = Input.Stream();
    is->AudioStream = &AudioStream;
    is->SyncType = syncType;
    PacketQueueStart(&is->VideoPackets);
    PacketQueueStart(&is->AudioPackets);
    DecoderInit(&is->VideoDecoder, Input.Codec(), &is->VideoPackets, is->ContinueReadCond);
    ClockSet(&is->VidClock, 0, videoClockSerial);
    const double firstPts = Input.Packets()[0]->pts * ff::av_q2d(Input.Stream()->time_base);
    ClockSet(&is->AudClock, firstPts + clockAhead, 1);
    is->AudClock.Paused = 1;
    for (size_t i = 0; i < (morePackets ? 2u : 1u); i++) {
      AVPacket packet = Input.PacketCopy(i);
      PacketQueuePut(&is->VideoPackets, &packet);
    }
  }
  ~TEarlyDropRig() {
    DecoderDestroy(&State->VideoDecoder);
    State->AudioStream = nullptr;
  }

  TTestInput Input;
  TStatePtr State;
  AVStream AudioStream{};
};

TEST(EarlyDropTest, LatePictureIsDroppedByTheFrameDropSetting) {
  struct TCase {
    TFrameDrop frameDrop;
    TSyncClock syncType;
    bool morePackets;
    double clockAhead;   // seconds the audio clock is past the picture
    double filterDelay;  // FrameLastFilterDelay
    int videoClockSerial;
    bool dropped;
  };
  const TCase cases[] = {
      {fdAlways, scAudio, true, 0.05, 0, 1, true},    // 50 ms behind the audio clock
      {fdAlways, scAudio, false, 0.05, 0, 1, false},  // never when the video queue is empty
      {fdAuto, scVideo, true, 0.05, 0, 1, false},  // the default never drops while video is master
      {fdAuto, scAudio, true, 0.05, 0, 1, true},
      {fdNever, scAudio, true, 0.05, 0, 1, false},
      {fdAlways, scAudio, true, -0.05, 0, 1, false},   // 50 ms early: in time
      {fdAlways, scAudio, true, -0.05, 0.1, 1, true},  // early, but the filters take longer than
                                                       // that
      {fdAlways, scAudio, true, 11.0, 0, 1, false},    // too far off to judge
      {fdAlways, scAudio, true, 0.05, 0, 2, false},    // the video clock is of another serial
  };
  for (const TCase& c : cases) {
    TestPlayer().SetFrameDrop(c.frameDrop);
    TEarlyDropRig rig(c.syncType, c.morePackets, c.clockAhead, c.videoClockSerial);
    rig.State->FrameLastFilterDelay = c.filterDelay;
    TFramePtr frame = MakeFrame();
    EXPECT_EQ(c.dropped ? 0 : 1, GetVideoFrame(rig.State.get(), frame.get()))
        << "frame drop " << c.frameDrop << " sync " << c.syncType << " more " << c.morePackets
        << " ahead " << c.clockAhead << " delay " << c.filterDelay << " serial "
        << c.videoClockSerial;
    if (c.dropped) {
      EXPECT_EQ(nullptr, frame->buf[0]) << "a dropped picture is released";
    }
  }
}

}  // namespace

namespace {

TEST(AudioFormatTest, MonoIgnoresPlanarityAndLayoutsMustMatchTheirChannelCount) {
  struct TDiffer {
    AVSampleFormat fmt1, fmt2;
    int64_t channels1, channels2;
    bool differ;
  };
  const TDiffer formats[] = {
      {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P, 1, 1, false},
      {AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S16, 1, 1, true},
      {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P, 2, 2, true},
      {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16, 2, 1, true},
      {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLTP, 6, 6, false},
  };
  for (const TDiffer& c : formats)
    EXPECT_EQ(c.differ, AudioFormatsDiffer(c.fmt1, c.fmt2, c.channels1, c.channels2))
        << c.fmt1 << "/" << c.channels1 << " vs " << c.fmt2 << "/" << c.channels2;

  EXPECT_EQ(AV_CH_LAYOUT_STEREO, ValidChannelLayout(2, AV_CH_LAYOUT_STEREO));
  EXPECT_EQ(AV_CH_LAYOUT_5POINT1, ValidChannelLayout(6, AV_CH_LAYOUT_5POINT1));
  EXPECT_EQ(0, ValidChannelLayout(1, AV_CH_LAYOUT_STEREO));
  EXPECT_EQ(0, ValidChannelLayout(2, 0));
}

}  // namespace
