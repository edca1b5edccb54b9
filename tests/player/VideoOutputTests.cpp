// Video output without a window: display rectangles and default sizes, subtitle palettes and
// blending, the synchronisation rules of the refresh (target delay, frame duration), and the
// picture hand-over from the video decoder thread to the play thread through SDL's dummy video
// driver (overlay allocation, odd sizes, vertical flip, abort during the wait).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "ffruntime/AVUtilBinding.h"
#include "rtl/Bitmap.h"
#include "rtl/Exception.h"
#include "player/decode/Deinterlace.h"
#include "player/queues/FrameQueue.h"
#include "player/queues/PacketQueue.h"
#include "player/clock/PlaybackClock.h"
#include "player/decode/PictureRange.h"
#include "player/PlayerThreads.h"
#include "player/output/QueuePicture.h"
#include "player/decode/SubtitleBlend.h"
#include "player/output/VideoRefresh.h"
#include "player/output/VideoSurface.h"
#include "tests/player/PlayerTestSupport.h"

namespace {

constexpr auto kMustEndWithin = std::chrono::seconds(10);

// A YUV 4:2:0 frame with grey chroma whose luma row y has the value lumaOfRow(y).
TFramePtr LumaRowsFrame(int width, int height, const std::function<uint8_t(int)>& lumaOfRow) {
  TFramePtr frame = MakeFrame();
  frame->width = width;
  frame->height = height;
  frame->format = AV_PIX_FMT_YUV420P;
  EXPECT_EQ(0, ff::av_frame_get_buffer(frame.get(), 0));
  for (int y = 0; y < height; y++)
    std::memset(frame->data[0] + y * frame->linesize[0], lumaOfRow(y), width);
  for (int plane = 1; plane < 3; plane++)
    std::memset(frame->data[plane], 128, frame->linesize[plane] * ((height + 1) / 2));
  return frame;
}

struct TRectCase {
  int SurfaceWidth, SurfaceHeight, PictureWidth, PictureHeight;
  AVRational Sar;
  double Forced;
  SDL_Rect Expected;
};

TEST(DisplayRectTest, KeepsTheAspectRatioCentredAndEven) {
  const TRectCase cases[] = {
      {800, 600, 640, 480, {1, 1}, 1.25, {25, 0, 750, 600}},
      {800, 600, 640, 480, {1, 1}, 2.0, {0, 100, 800, 400}},
      // The window's own ratio (AspectRatio < 0) fills the surface whatever the picture.
      {1000, 500, 320, 240, {1, 1}, 1000.0 / 500.0, {0, 0, 1000, 500}},
      // Unknown sample aspect counts as square: 4:3 in a wide surface, pillarboxed.
      {1000, 500, 320, 240, {0, 1}, 0, {167, 0, 666, 500}},
      // Anamorphic PAL: 720x576 at 16:15 is 768x576.
      {768, 576, 720, 576, {16, 15}, 0, {0, 0, 768, 576}},
      // A tall picture in a wide window keeps its shape with borders left and right.
      {640, 480, 240, 320, {1, 1}, 0, {140, 0, 360, 480}},
      // Too wide for the surface: letterboxed, heights even.
      {640, 480, 1920, 800, {1, 1}, 0, {0, 107, 640, 266}},
  };
  for (const TRectCase& c : cases) {
    const SDL_Rect r = ComputeDisplayRect(0, 0, c.SurfaceWidth, c.SurfaceHeight, c.PictureWidth,
                                          c.PictureHeight, c.Sar, c.Forced);
    SCOPED_TRACE(testing::Message() << c.PictureWidth << "x" << c.PictureHeight << " in "
                                    << c.SurfaceWidth << "x" << c.SurfaceHeight);
    EXPECT_EQ(c.Expected.x, r.x);
    EXPECT_EQ(c.Expected.y, r.y);
    EXPECT_EQ(c.Expected.w, r.w);
    EXPECT_EQ(c.Expected.h, r.h);
  }
}

// The picture's display size becomes the playback's default size; the user's stays as it was.
TEST(DisplayRectTest, DefaultWindowSizeIsTheDisplaySizeOfThePicture) {
  TCustomPlayer& player = TestPlayer();
  TStatePtr is = MakeState();
  EXPECT_EQ(player.DefaultWidth(), is->DefaultWidth) << "set up from the user's";
  SetDefaultWindowSize(is.get(), 720, 576, AVRational{16, 15});
  EXPECT_EQ(768, is->DefaultWidth);
  EXPECT_EQ(576, is->DefaultHeight);
  SetDefaultWindowSize(is.get(), 641, 481, AVRational{0, 1});
  EXPECT_EQ(640, is->DefaultWidth) << "floor(481 x 641/481) = 641, made even";
  EXPECT_EQ(480, is->DefaultHeight);
  EXPECT_EQ(640, player.DefaultWidth());
  EXPECT_EQ(480, player.DefaultHeight());
}

TEST(SubtitleBlendTest, PaletteEntriesBecomeStudioRangeYuva) {
  struct {
    uint32_t Rgba, Yuva;
  } const cases[] = {
      {0xFFFFFFFF, 0xFFEB8080},  // white: Y 235
      {0x80000000, 0x80108080},  // black, half transparent: Y 16, alpha kept
      {0xFFFF0000, 0xFF515AF0},  // red: Y 81, U 90, V 240
      {0x000000FF, 0x0029F06E},  // blue, transparent: Y 41, U 240, V 110
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.Yuva, PaletteEntryToYuva(c.Rgba)) << std::hex << c.Rgba;
  }
}

// An 8 x 8 picture (Y 16, U and V 128) and a subtitle rectangle of one palette colour.
struct TBlendRig {
  uint8_t Y[8 * 8], U[4 * 4], V[4 * 4];
  uint8_t Bitmap[4 * 4];
  uint32_t Palette[1];
  AVSubtitleRect Rect{};
  TAVPicture Picture;

  TBlendRig(int x, int y, int w, int h, uint32_t yuva) {
    std::fill(std::begin(Y), std::end(Y), 16);
    std::fill(std::begin(U), std::end(U), 128);
    std::fill(std::begin(V), std::end(V), 128);
    std::fill(std::begin(Bitmap), std::end(Bitmap), 0);
    Palette[0] = yuva;
    Rect.x = x;
    Rect.y = y;
    Rect.w = w;
    Rect.h = h;
    Rect.nb_colors = 1;
    Rect.data[0] = Bitmap;
    Rect.linesize[0] = 4;
    Rect.data[1] = reinterpret_cast<uint8_t*>(Palette);
    Picture.data = {Y, U, V, nullptr};
    Picture.linesize = {8, 4, 4, 0};
  }
  void Blend(const TRangeTables* range = nullptr) { BlendSubtitleRect(Picture, 8, 8, Rect, range); }
};

TEST(SubtitleBlendTest, OpaqueRectangleCoversItsLumaAndWeighsChromaByCoverage) {
  TBlendRig rig(1, 1, 4, 4, 0xFF515AF0);  // opaque red
  rig.Blend();
  EXPECT_EQ(16, rig.Y[0]) << "outside";
  EXPECT_EQ(81, rig.Y[1 * 8 + 1]);
  EXPECT_EQ(81, rig.Y[4 * 8 + 4]);
  EXPECT_EQ(16, rig.Y[5 * 8 + 5]) << "outside";
  EXPECT_EQ(90, rig.U[1 * 4 + 1]) << "a block covered whole";
  EXPECT_EQ(240, rig.V[1 * 4 + 1]);
  // The corner block holds one covered pixel: a quarter of its alpha.
  EXPECT_EQ((128 * (255 - 63) + 90 * 63) / 255, rig.U[0]);
  EXPECT_EQ(128, rig.U[3 * 4 + 3]) << "outside";
}

TEST(PictureRangeTest, LimitedValuesSpreadOverTheFullRange) {
  struct {
    int Value, Luma, Chroma;
  } const cases[] = {
      {0, 0, 0},        // below black: clamped
      {16, 0, 0},       // black, and the chroma's lowest
      {126, 128, 125},  // mid-grey
      {128, 130, 128},  // no colour stays no colour
      {235, 255, 249},  // white
      {240, 255, 255},  // the chroma's highest
      {255, 255, 255},  // above: clamped
  };
  const TRangeTables& tables = LimitedToFullRange();
  for (const auto& c : cases) {
    EXPECT_EQ(c.Luma, tables.Luma[c.Value]) << c.Value;
    EXPECT_EQ(c.Chroma, tables.Chroma[c.Value]) << c.Value;
  }
}

TEST(SubtitleBlendTest, RectangleReachingOutIsMovedInsideAndTransparencyKeepsThePicture) {
  TBlendRig moved(6, 6, 4, 4, 0xFFEB8080);
  moved.Blend();
  EXPECT_EQ(235, moved.Y[4 * 8 + 4]) << "moved to x = y = 4";
  EXPECT_EQ(235, moved.Y[7 * 8 + 7]);
  EXPECT_EQ(16, moved.Y[3 * 8 + 3]);
  // Into a picture that holds full range, the palette's white and grey chroma are spread too.
  TBlendRig full(0, 0, 4, 4, 0xFFEB8080);
  full.Blend(&LimitedToFullRange());
  EXPECT_EQ(255, full.Y[0]);
  EXPECT_EQ(128, full.U[0]);
  TBlendRig clear(0, 0, 4, 4, 0x00EB8080);
  clear.Blend();
  EXPECT_EQ(16, clear.Y[0]);
  EXPECT_EQ(128, clear.U[0]);
}

// A state whose master clock choice sees a video and an audio stream.
class SyncRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    State = MakeState();
    ASSERT_TRUE(State);
    State->VideoStream = &FakeStream;
    State->AudioStream = &FakeStream;
    State->MaxFrameDuration = 3600.0;
  }
  void TearDown() override { State->VideoStream = State->AudioStream = nullptr; }
  void UseMaster(TSyncClock master) {
    State->SyncType = master;
    State->MasterSyncCached = 0;
  }
  // Frozen clocks, so that a reading does not move while the rule runs.
  static void Freeze(TPlaybackClock* c, double pts) {
    ClockSet(c, pts, *c->QueueSerial);
    c->Paused = 1;
  }

  AVStream FakeStream{};
  TStatePtr State;
};

TEST_F(SyncRulesTest, TargetDelayFollowsTheMasterClock) {
  struct {
    TSyncClock Master;
    double Video, Master_, Speed, Delay, Expected;
  } const cases[] = {
      {scVideo, 10.0, 0.0, 1.0, 0.04, 0.04},      // video leads: nominal
      {scVideo, 10.0, 0.0, 2.0, 0.04, 0.02},      // ... and at 2x half as long
      {scAudio, 10.0, 10.2, 1.0, 0.04, 0.0},      // 200 ms late: shown at once
      {scAudio, 10.0, 10.03, 1.0, 0.04, 0.04},    // within the threshold
      {scAudio, 10.1, 10.0, 1.0, 0.04, 0.08},     // 100 ms ahead: doubled
      {scAudio, 10.15, 10.0, 1.0, 0.2, 0.35},     // long frame absorbs the difference
      {scExternal, 10.0, 10.0, 2.0, 0.04, 0.02},  // at 2x a picture lasts half as long
      {scExternal, 10.1, 10.0, 2.0, 0.04, 0.04},  // ... and doubled from there when ahead
      {scAudio, 10.0, 10.0, 0.5, 0.04, 0.08},     // at half speed twice as long
      // The difference counts in wall time: 100 ms of media at 4x is 25 ms, within the threshold.
      {scAudio, 10.0, 10.1, 4.0, 0.04, 0.01},
      {scAudio, 10.0, 10.4, 4.0, 0.04, 0.0},     // 100 ms of wall time late: shown at once
      {scAudio, 10.6, 10.0, 4.0, 0.8, 0.35},     // a long frame waits 150 ms more, not 600
      {scAudio, 10.0, 10.05, 0.5, 0.04, 0.0},    // at half speed 50 ms of media is 100 ms
      {scAudio, 10.0, NAN, 1.0, 0.04, 0.04},     // master unknown
      {scAudio, 4000.0, 10.0, 1.0, 0.04, 0.04},  // beyond the credible distance
  };
  for (const auto& c : cases) {
    UseMaster(c.Master);
    Freeze(&State->VidClock, c.Video);
    Freeze(c.Master == scAudio ? &State->AudClock : &State->ExtClock, c.Master_);
    State->ExtClock.Speed = c.Speed;
    State->AudClock.Speed = c.Speed;
    EXPECT_NEAR(c.Expected, TargetDelay(State.get(), c.Delay), 1e-9)
        << "video " << c.Video << " master " << c.Master_ << " delay " << c.Delay;
  }
}

// Below the threshold a picture's offset from the master clock at its display moment is halved
// at each picture, so that no offset stays; beyond it the target delay alone decides.
TEST_F(SyncRulesTest, PicturesConvergeOnTheMasterClockWithinTheThreshold) {
  struct {
    const char* Name;
    TSyncClock Master;
    double Pts, Master_, Speed, Delay, Expected;
  } const cases[] = {
      {"on time", scAudio, 10.04, 10.0, 1.0, 0.04, 0.04},
      {"20 ms early: waits 10 ms more", scAudio, 10.06, 10.0, 1.0, 0.04, 0.05},
      {"20 ms late: 10 ms sooner", scAudio, 10.02, 10.0, 1.0, 0.04, 0.03},
      {"beyond the threshold", scAudio, 10.10, 10.0, 1.0, 0.04, 0.04},
      {"never a negative wait", scAudio, 9.971, 10.0, 1.0, 0.01, 0.0},
      {"at 2x the share is of wall time", scExternal, 10.06, 10.0, 2.0, 0.02, 0.025},
      {"video leads", scVideo, 10.06, 10.0, 1.0, 0.04, 0.04},
      {"master unknown", scAudio, 10.06, NAN, 1.0, 0.04, 0.04},
      {"picture time unknown", scAudio, NAN, 10.0, 1.0, 0.04, 0.04},
  };
  const double now = 100.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    UseMaster(c.Master);
    Freeze(c.Master == scExternal ? &State->ExtClock : &State->AudClock, c.Master_);
    State->ExtClock.Speed = c.Speed;
    State->AudClock.Speed = c.Speed;
    EXPECT_NEAR(c.Expected, FollowMasterClock(State.get(), c.Pts, now, c.Delay, now), 1e-9);
  }
}

TEST_F(SyncRulesTest, FrameDurationComesFromTheNextPictureWhenCredible) {
  struct {
    int Serial1, Serial2;
    double Pts1, Pts2, OwnDuration, Expected;
  } const cases[] = {
      {1, 1, 1.00, 1.04, 0.5, 0.04},  {1, 2, 1.00, 1.04, 0.5, 0.0},  // across a seek
      {1, 1, 1.00, NAN, 0.5, 0.5},                                   // next time unknown
      {1, 1, 1.04, 1.00, 0.5, 0.5},                                  // going back
      {1, 1, 1.00, 5000.0, 0.5, 0.5},                                // not credible
  };
  for (const auto& c : cases) {
    TQueuedFrame a{}, b{};
    a.Serial = c.Serial1;
    b.Serial = c.Serial2;
    a.Pts = c.Pts1;
    b.Pts = c.Pts2;
    a.Duration = c.OwnDuration;
    EXPECT_NEAR(c.Expected, FrameDuration(State.get(), &a, &b), 1e-9);
  }
}

// SDL's dummy video driver on this thread, which plays the play thread's part.
class PictureHandOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Player = &TestPlayer();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(0, Player->FSDL.SDL_Init(SDL_INIT_VIDEO)) << Player->FSDL.SDL_GetError();
    State = MakeState();
    ASSERT_TRUE(State);
    PacketQueueStart(&State->VideoPackets);
    // The dummy driver's own depth is 8 bits, where SDL has no YUV overlays: the surface is
    // opened here at 32 bits and the size the pictures ask for.
    Player->FVideoOutput.Screen = Player->FSDL.SDL_SetVideoMode(640, 480, 32, SDL_SWSURFACE);
    ASSERT_NE(nullptr, Player->FVideoOutput.Screen);
    State->Width = 640;
    State->Height = 480;
  }
  void TearDown() override {
    State.reset();
    Player->FVideoOutput.Screen = nullptr;
    Player->FSDL.SDL_Quit();
    Player->SetVerticalFlip(false);
    Player->SetNoVideoFilters(false);
  }

  // A YUV 4:2:0 frame whose luma rows count up from 0.
  static TFramePtr RampFrame(int width, int height) {
    return LumaRowsFrame(width, height, [](int y) { return static_cast<uint8_t>(y); });
  }

  // Queues the frame on another thread (the decoder's part) and answers its allocation requests
  // here (counted into *answered when given); the result of queue picture.
  int QueueAnswering(AVFrame* frame, int* answered = nullptr) {
    auto queued = std::async(std::launch::async, [&] {
      return QueuePicture(State.get(), frame, 1.0, 0.04, -1, State->VideoPackets.Serial);
    });
    const auto deadline = std::chrono::steady_clock::now() + kMustEndWithin;
    while (queued.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
      SDL_Event event;
      Player->FSDL.SDL_PumpEvents();
      if (Player->FSDL.SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_EVENTMASK(kAllocateEvent)) ==
          1) {
        EXPECT_EQ(State.get(), event.user.data1);
        AllocatePicture(State.get());
        if (answered) ++*answered;
      }
    }
    return queued.get();
  }

  uint8_t OverlayLuma(const TQueuedFrame* slot, int x, int y) {
    Player->FSDL.SDL_LockYUVOverlay(slot->Overlay);
    const uint8_t value = slot->Overlay->pixels[0][y * slot->Overlay->pitches[0] + x];
    Player->FSDL.SDL_UnlockYUVOverlay(slot->Overlay);
    return value;
  }

  TCustomPlayer* Player = nullptr;
  TStatePtr State;
};

TEST_F(PictureHandOverTest, OddPictureGetsAnEvenOverlayMadeByThePlayThread) {
  struct {
    bool Flip, NoFilters;
  } const cases[] = {{false, false}, {true, false}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flip " << c.Flip << " no filters " << c.NoFilters);
    // The open's copy of the settings, which the picture's hand-over reads.
    State->Context->Settings.VerticalFlip = c.Flip;
    State->Context->Settings.NoVideoFilters = c.NoFilters;
    TFramePtr frame = RampFrame(641, 481);
    const int before = FrameQueueRemaining(&State->PictureQueue);
    ASSERT_EQ(0, QueueAnswering(frame.get()));
    ASSERT_EQ(before + 1, FrameQueueRemaining(&State->PictureQueue));
    const TQueuedFrame* slot =
        &State->PictureQueue.Frames[(State->PictureQueue.WriteIndex + 2) % 3];
    ASSERT_NE(nullptr, slot->Overlay);
    EXPECT_EQ(640, slot->Width);
    EXPECT_EQ(480, slot->Height);
    EXPECT_EQ(640, slot->Overlay->w);
    EXPECT_EQ(480, slot->Overlay->h);
    EXPECT_DOUBLE_EQ(1.0, slot->Pts);
    // The dummy driver's overlay is a software one: the ramp's 223 is stored as full range.
    EXPECT_EQ(c.Flip ? 241 : 0, OverlayLuma(slot, 10, 0));
    EXPECT_EQ(c.Flip ? 0 : 241, OverlayLuma(slot, 10, 479));
    // The shown picture is released so that the next case finds a free slot.
    FrameQueueNext(&State->PictureQueue);
  }
  EXPECT_EQ(3, State->PicturesSinceSeek);
}

// SDL's software overlay shows its values as full range: a limited-range picture is stored
// expanded, once, whether it is copied from the filter graph or scaled; a full-range one as it is.
TEST_F(PictureHandOverTest, SoftwareOverlayHoldsThePictureInFullRange) {
  struct {
    const char* Name;
    AVPixelFormat Format;
    AVColorRange Range;
    bool NoFilters;
    int Luma0, Luma16, Luma223;  // the overlay at the ramp's lines 0, 16, 223
  } const cases[] = {
      {"limited range", AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED, false, 0, 0, 241},
      {"limited range, scaled", AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, true, 0, 0, 241},
      {"full range", AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, false, 0, 16, 223},
      {"full range, scaled", AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, true, 0, 16, 223},
      // The scaler brings a YUVJ picture to limited range first.
      {"YUVJ, scaled", AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG, true, 0, 16, 223},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    State->Context->Settings.NoVideoFilters = c.NoFilters;
    TFramePtr frame = RampFrame(640, 480);
    frame->format = c.Format;
    frame->color_range = c.Range;
    ASSERT_EQ(0, QueueAnswering(frame.get()));
    const TQueuedFrame* slot =
        &State->PictureQueue.Frames[(State->PictureQueue.WriteIndex + 2) % 3];
    EXPECT_EQ(0, slot->Overlay->hw_overlay);
    EXPECT_EQ(1, slot->FullRange);
    EXPECT_NEAR(c.Luma0, OverlayLuma(slot, 10, 0), 1);
    EXPECT_NEAR(c.Luma16, OverlayLuma(slot, 10, 16), 1);
    EXPECT_NEAR(c.Luma223, OverlayLuma(slot, 10, 223), 1);
    FrameQueueNext(&State->PictureQueue);
  }
}

// The overlay asked for before the first picture (made while it decodes) serves a picture of
// that size and shape; any other picture gets its own.
TEST_F(PictureHandOverTest, OverlayAskedForAheadServesOnlyAPictureOfItsShape) {
  struct {
    const char* Name;
    int Width, Height;
    AVRational Sar;
    int Allocations;  // while the picture is queued
  } const cases[] = {
      {"same size and shape", 640, 480, {0, 1}, 0},
      {"odd size rounding to it", 641, 481, {0, 1}, 0},
      {"another size", 320, 240, {0, 1}, 1},
      {"another shape", 640, 480, {4, 3}, 1},
  };
  Player->SetScreenWidth(640);  // the surface stays the one the fixture made
  Player->SetScreenHeight(480);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFrameQueue* f = &State->PictureQueue;
    TQueuedFrame* slot = &f->Frames[f->WriteIndex];
    if (slot->Overlay) Player->FSDL.SDL_FreeYUVOverlay(slot->Overlay);
    slot->Overlay = nullptr;
    RequestFirstOverlay(State.get(), 640, 480, AVRational{0, 1});
    SDL_Event event;
    Player->FSDL.SDL_PumpEvents();
    ASSERT_EQ(1,
              Player->FSDL.SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_EVENTMASK(kAllocateEvent)));
    AllocatePicture(State.get());
    TFramePtr frame = RampFrame(c.Width, c.Height);
    frame->sample_aspect_ratio = c.Sar;
    int answered = 0;
    ASSERT_EQ(0, QueueAnswering(frame.get(), &answered));
    EXPECT_EQ(c.Allocations, answered);
    ASSERT_NE(nullptr, slot->Overlay);
    EXPECT_EQ(c.Width & ~1, slot->Overlay->w);
    EXPECT_EQ(c.Height & ~1, slot->Overlay->h);
    EXPECT_EQ(0, slot->AllocRequested);
    FrameQueueNext(f);
  }
  Player->SetScreenWidth(0);
  Player->SetScreenHeight(0);
}

TEST_F(PictureHandOverTest, AbortWhileWaitingForTheOverlayEndsTheWait) {
  TFramePtr frame = RampFrame(320, 240);
  auto queued = std::async(
      std::launch::async, [&] { return QueuePicture(State.get(), frame.get(), 0.0, 0.04, -1, 1); });
  // Nobody answers the allocation request; closing the stream aborts its queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  PacketQueueAbort(&State->VideoPackets);
  FrameQueueSignal(&State->PictureQueue);
  ASSERT_EQ(std::future_status::ready, queued.wait_for(kMustEndWithin));
  EXPECT_EQ(-1, queued.get());
  EXPECT_EQ(0, FrameQueueRemaining(&State->PictureQueue));
}

TEST_F(PictureHandOverTest, SurfaceSizeFollowsFullScreenRequestAndDefaultWithinTheWidthLimit) {
  struct {
    const char* Name;
    bool FullScreen;
    int RequestedWidth, RequestedHeight;
    int ExpectedWidth, ExpectedHeight;
  } const cases[] = {
      {"requested size", false, 400, 300, 400, 300},
      {"requested beyond the limit", false, 20000, 100, kMaxSurfaceWidth, 100},
      {"full screen takes the display's size", true, 400, 300, 800, 600},
      {"nothing requested: the picture's default size", false, 0, 0, 320, 240},
  };
  Player->FVideoOutput.FullScreenWidth = 800;
  Player->FVideoOutput.FullScreenHeight = 600;
  State->DefaultWidth = 320;
  State->DefaultHeight = 240;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Player->SetFullScreen(c.FullScreen);
    Player->SetScreenWidth(c.RequestedWidth);
    Player->SetScreenHeight(c.RequestedHeight);
    ASSERT_EQ(0, OpenVideoSurface(State.get(), false, nullptr));
    EXPECT_EQ(c.ExpectedWidth, Player->FVideoOutput.Screen->w);
    EXPECT_EQ(c.ExpectedHeight, Player->FVideoOutput.Screen->h);
    EXPECT_EQ(c.ExpectedWidth, State->Width);
  }
  // A resize beyond the limit also stops at it, and becomes the size this playback asks for
  // (before the user's); the user's requested size stays as it was.
  Player->SetFullScreen(false);
  ASSERT_EQ(0, HandleVideoResize(State.get(), 20000, 120));
  EXPECT_EQ(kMaxSurfaceWidth, Player->FVideoOutput.Screen->w);
  EXPECT_EQ(kMaxSurfaceWidth, State->WindowWidth);
  EXPECT_EQ(0, Player->ScreenWidth());
  EXPECT_EQ(1, State->ForceRefresh);
  Player->SetScreenWidth(400);
  Player->SetScreenHeight(300);
  ASSERT_EQ(0, OpenVideoSurface(State.get(), false, nullptr));
  EXPECT_EQ(kMaxSurfaceWidth, Player->FVideoOutput.Screen->w)
      << "the resize wins over the requested size";
  Player->SetScreenWidth(0);
  Player->SetScreenHeight(0);
  Player->FVideoOutput.FullScreenWidth = Player->FVideoOutput.FullScreenHeight = 0;
}

// The owner's two hooks see every picture before it is queued: the video hook as a bitmap it
// may hand back, the frame hook as the overlay's planes it may change; a failing hook is logged
// and the picture used as it is.
TEST_F(PictureHandOverTest, HooksSeeThePictureAndMayChangeIt) {
  struct {
    const char* Name;
    bool VideoHook, FrameHook, Update, Throw;
    // The overlay's luma at line 100 (the ramp's value there is 100), stored as full range in
    // the dummy driver's software overlay after the hooks: 100 becomes 98, 235 255, 7 0.
    int ExpectedLuma;
    const char* Logged;
  } const cases[] = {
      {"bitmap painted white and handed back", true, false, true, false, 255, nullptr},
      {"bitmap painted but kept", true, false, false, false, 98, nullptr},
      {"video hook fails", true, false, true, true, 98, "Error occurs OnVideoHook: hook failed"},
      {"planes changed in place", false, true, false, false, 0, nullptr},
      {"frame hook fails", false, true, false, true, 98, "Error occurs OnFrameHook: hook failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLogCapture log;
    int64_t seenPts = -1;
    Player->SetVideoHook(c.VideoHook);
    Player->SetFrameHook(c.FrameHook);
    Player->OnVideoHook = [&](TCustomPlayer*, rtl::TBitmap* bitmap, int64_t pts, bool& update) {
      seenPts = pts;
      for (int row = 0; row < bitmap->Height(); row++)
        std::memset(bitmap->ScanLine(row), 0xFF, bitmap->BytesPerLine());
      update = c.Update;
      if (c.Throw) throw rtl::Exception("hook failed");
    };
    Player->OnFrameHook = [&](TCustomPlayer*, const TAVPicture* picture, AVPixelFormat format,
                              int width, int height, int64_t pts) {
      seenPts = pts;
      EXPECT_EQ(AV_PIX_FMT_YUV420P, format);
      EXPECT_EQ(640, width);
      EXPECT_EQ(480, height);
      if (c.Throw) throw rtl::Exception("hook failed");
      for (int y = 0; y < height; y++)
        std::memset(picture->data[0] + y * picture->linesize[0], 7, width);
    };
    TFramePtr frame = RampFrame(640, 480);
    ASSERT_EQ(0, QueueAnswering(frame.get()));
    const TQueuedFrame* slot =
        &State->PictureQueue.Frames[(State->PictureQueue.WriteIndex + 2) % 3];
    EXPECT_NEAR(c.ExpectedLuma, OverlayLuma(slot, 10, 100), 2);
    EXPECT_EQ(1000000, seenPts) << "the picture's time in microseconds";
    if (c.Logged) {
      EXPECT_TRUE(log.Contains(c.Logged));
    }
    FrameQueueNext(&State->PictureQueue);
  }
  Player->SetVideoHook(false);
  Player->SetFrameHook(false);
  Player->OnVideoHook = nullptr;
  Player->OnFrameHook = nullptr;
}

// The legacy deinterlacer: combed lines come out blended; a picture it cannot handle is logged
// once, and from then on that playback's pictures pass untouched. The user's setting stays on:
// the fall-back is the playback's own.
TEST(DeinterlaceTest, BlendsCombedLinesAndSwitchesItselfOffOnAPictureItCannotHandle) {
  TCustomPlayer& player = TestPlayer();
  player.SetDeinterlace(true);
  TStatePtr is = MakeState();
  auto combed = [](int width, int height) {
    return LumaRowsFrame(width, height, [](int y) -> uint8_t { return y % 2 ? 200 : 40; });
  };
  TDeinterlacer deinterlacer;
  TFramePtr frame = combed(320, 240);
  AVFrame* out = deinterlacer.Apply(is.get(), frame.get(), AV_PIX_FMT_YUV420P, 320, 240);
  ASSERT_NE(frame.get(), out) << "a deinterlaced copy";
  EXPECT_EQ(frame->pts, out->pts);
  for (int y = 2; y < 238; y++) EXPECT_NEAR(120, out->data[0][y * out->linesize[0] + 5], 20) << y;
  EXPECT_EQ(40, frame->data[0][0]) << "the decoded picture itself is left as it was";

  TLogCapture log;
  TFramePtr odd = combed(322, 240);  // a width the routine cannot handle
  EXPECT_EQ(odd.get(), deinterlacer.Apply(is.get(), odd.get(), AV_PIX_FMT_YUV420P, 322, 240));
  EXPECT_EQ(odd.get(), deinterlacer.Apply(is.get(), odd.get(), AV_PIX_FMT_YUV420P, 322, 240));
  EXPECT_EQ(1, is->DeinterlaceFailed);
  EXPECT_TRUE(player.Deinterlace()) << "the user's setting is not the playback's fall-back";
  const std::vector<std::string> lines = log.Lines();
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(), std::string("deinterlacing failed.")));
  EXPECT_EQ(frame.get(), deinterlacer.Apply(is.get(), frame.get(), AV_PIX_FMT_YUV420P, 320, 240));

  TStatePtr next = MakeState();  // the next playback deinterlaces again
  EXPECT_NE(frame.get(), deinterlacer.Apply(next.get(), frame.get(), AV_PIX_FMT_YUV420P, 320, 240));
  player.SetDeinterlace(false);
}

}  // namespace
