// What the user sees while a file plays into a real X11 window: pictures in order at the position
// the player reports, the snapshot, the paused open, pause and resume, seeks while playing and
// while paused, and a resized host window. Every check reads the window back (XGetImage) and the
// frame code kvx-mkclip painted into each picture; waits are safety limits, not timings.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "player/ROZorada.h"
#include "rtl/Bitmap.h"
#include "rtl/SysUtils.h"
#include "tests/playback/PlaybackHarness.h"

namespace {

constexpr double kFps = 25.0;
constexpr int kGop = 25;  // a keyframe every second
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kMustHappenMs = 20000;  // safety limit of every wait
// A grab and a position reading are never taken at the same instant: a picture may change in
// between, and a slow machine may show a picture one frame late.
constexpr int kFrameTolerance = 2;
// The picture path descheduled for a moment on a loaded machine (the decoder, or the display of a
// picture after its clock was set) leaves the picture behind the position, which runs on with the
// clock until the next picture is shown: a fraction of a second, never seconds.
constexpr int kLateFrameTolerance = 8;

// A video-only clip: its pictures lead the clock, so what is shown depends on the picture path
// alone.
std::string VideoClip() {
  return playback::MakeClip("video_4s.mp4",
                            "--video h264 --size 320x240 --rate 25 --duration 4 "
                            "--gop 25");
}

int64_t FrameAt(int64_t positionUs) { return std::llround(positionUs * kFps / 1e6); }

class VideoPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Window = std::make_unique<playback::TTestWindow>(kWidth, kHeight);
    Recorder.reset();
    Recorder = std::make_unique<playback::TRecorder>(Player());
  }
  void TearDown() override {
    Player().Stop(true);
    Recorder.reset();
    Window.reset();
  }

  static TCustomPlayer& Player() { return playback::Player(); }
  static bool Wait(const std::function<bool()>& done) {
    return playback::WaitUntil(done, kMustHappenMs);
  }
  void Open(bool paused) {
    ASSERT_TRUE(Player().Open(rtl::Utf8ToWide(VideoClip()), Window->Id(), paused))
        << Player().LastError();
  }
  // The latest position delivered, and how many were.
  int64_t Position() const { return Recorder->LastPosition(); }
  size_t Positions() const { return Recorder->Positions().size(); }
  // The code shown once the window shows a readable picture.
  int64_t ShownFrame() {
    framecode::TReading reading;
    EXPECT_TRUE(Wait([&] { return (reading = Window->ReadFrame()).Readable; })) << reading.Reason;
    return reading.Frame;
  }
  // Waits until the window shows a picture for which done() holds; answers its code.
  int64_t WaitForShown(const std::function<bool(int64_t)>& done) {
    int64_t frame = -1;
    EXPECT_TRUE(Wait([&] {
      const framecode::TReading r = Window->ReadFrame();
      return r.Readable && done(frame = r.Frame);
    })) << "last frame seen "
        << frame;
    return frame;
  }
  // Keeps showing the same picture for a while (several refresh periods).
  void ExpectHeld(int64_t frame) {
    for (int i = 0; i < 5; i++) {
      playback::ServiceFor(60);
      EXPECT_EQ(frame, ShownFrame()) << "grab " << i;
    }
  }

  std::unique_ptr<playback::TTestWindow> Window;
  std::unique_ptr<playback::TRecorder> Recorder;
};

TEST_F(VideoPlaybackTest, PicturesAppearInOrderAtThePositionReported) {
  Open(false);
  int64_t previous = -1;
  int grabs = 0;
  while (previous < 75) {
    // The position before and after the grab brackets the picture that was on screen.
    const int64_t before = Position();
    const size_t counted = Positions();
    const framecode::TReading reading = Window->ReadFrame();
    ASSERT_TRUE(Wait([&] { return Positions() > counted || previous >= 95; }));
    const int64_t after = Position();
    if (!reading.Readable) continue;
    grabs++;
    EXPECT_GE(reading.Frame, previous) << "pictures never go back";
    EXPECT_GE(reading.Frame, FrameAt(before) - kLateFrameTolerance);
    EXPECT_LE(reading.Frame, FrameAt(after) + kFrameTolerance);
    previous = reading.Frame;
  }
  EXPECT_GE(grabs, 10) << "the pictures were seen while they played";
}

TEST_F(VideoPlaybackTest, SnapshotShowsThePictureOfItsPosition) {
  Open(false);
  WaitForShown([](int64_t frame) { return frame >= 20; });
  int64_t position = -1;
  rtl::TBitmap* snapshot = Player().GetSnapshot(&position);
  ASSERT_NE(nullptr, snapshot);
  ASSERT_EQ(kWidth, snapshot->Width());
  ASSERT_EQ(kHeight, snapshot->Height());
  const framecode::TReading reading = framecode::ReadFrameCode(
      snapshot->Bits(), snapshot->Width(), snapshot->Height(), snapshot->BytesPerLine(), true);
  ASSERT_TRUE(reading.Readable) << reading.Reason;
  EXPECT_EQ(FrameAt(position), reading.Frame);
}

// Also with a host slow to answer OnFileOpen, so that the first picture is decoded before the
// play thread starts: psPause still comes after psPlay and is the state the player keeps.
TEST_F(VideoPlaybackTest, PausedOpenShowsTheFirstPictureAndHoldsIt) {
  for (const int handlerMs : {0, 300}) {
    SCOPED_TRACE(handlerMs);
    Player().Stop(true);
    Recorder.reset();
    Recorder = std::make_unique<playback::TRecorder>(Player());
    if (handlerMs)
      Player().OnFileOpen = [handlerMs](TCustomPlayer*, int64_t, int, int, int&, int&) {
        playback::ServiceFor(handlerMs);
      };
    Open(true);
    EXPECT_EQ(0, WaitForShown([](int64_t frame) { return frame == 0; }));
    EXPECT_TRUE(Player().IsPaused());
    ExpectHeld(0);
    EXPECT_EQ(1, Recorder->Count(psPause)) << "reported once, at the first picture";
    EXPECT_EQ(0, Recorder->Count(psEnd));
    // psPlay may collapse into the psPause posted right after it; never the other way round.
    const std::vector<TPlayState> states = Recorder->States();
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(psPause, states.back()) << "the last state told is the paused one";
    EXPECT_EQ(psPause, Player().FPlayState.load());
  }
}

// Playing after a paused open goes on from the first picture, whichever clock leads: the time
// spent paused is not skipped. Pictures never come faster than the wall time since the resume.
TEST_F(VideoPlaybackTest, ResumeAfterAPausedOpenDoesNotSkipTheTimeSpentPaused) {
  for (TSyncClock sync : {scAudio, scExternal}) {
    SCOPED_TRACE(sync);
    Player().Stop(true);
    Player().SetSyncType(sync);
    Open(true);
    WaitForShown([](int64_t frame) { return frame == 0; });  // the window still shows the last run
    playback::ServiceFor(1000);
    const auto resumed = std::chrono::steady_clock::now();  // playing starts within the call
    Player().Resume();
    WaitForShown([](int64_t frame) { return frame > 0; });
    playback::ServiceFor(200);
    const int64_t frame = ShownFrame();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - resumed).count();
    EXPECT_LE(frame, std::llround(seconds * kFps) + kFrameTolerance) << "the pause was skipped";
  }
}

TEST_F(VideoPlaybackTest, PauseHoldsThePictureAndResumeContinuesFromIt) {
  Open(false);
  WaitForShown([](int64_t frame) { return frame >= 10; });
  Player().Pause();
  // A refresh already under way when the pause came may still show its picture.
  playback::ServiceFor(100);
  const int64_t paused = ShownFrame();
  ExpectHeld(paused);
  Player().Resume();
  const int64_t resumed = WaitForShown([&](int64_t frame) { return frame != paused; });
  EXPECT_GT(resumed, paused);
  EXPECT_LE(resumed, paused + 1 + kFrameTolerance) << "no pictures skipped over the pause";
}

struct TSeekCase {
  bool Paused;
  int64_t TargetUs;
  int64_t Keyframe;  // the first frame of the target's group of pictures
};

class VideoSeekTest : public VideoPlaybackTest, public ::testing::WithParamInterface<TSeekCase> {};

TEST_P(VideoSeekTest, PicturesRestartFromTheTargetsKeyframeAndNeverShowTheOldPosition) {
  const TSeekCase c = GetParam();
  Open(c.Paused);
  if (c.Paused)
    ASSERT_EQ(0, ShownFrame());
  else
    WaitForShown([](int64_t f) { return f >= 5; });
  Player().Seek(c.TargetUs, 0, true);
  // Pictures of the old position (all before the keyframe) may still be on screen until the
  // next refresh; the first picture of the new one is from the target's group.
  const int64_t first = WaitForShown([&](int64_t frame) { return frame >= c.Keyframe; });
  EXPECT_LT(first, c.Keyframe + kGop) << "a picture of the target's group";
  ASSERT_TRUE(Recorder->WaitForPosition(c.Keyframe * 1000000 / 25, kMustHappenMs));
  EXPECT_LT(FrameAt(Position()), c.Keyframe + kGop) << "positions restart in the target's group";
  if (c.Paused) {
    EXPECT_EQ(c.Keyframe, first) << "a paused seek shows the first picture of the new position";
    ExpectHeld(first);
    EXPECT_TRUE(Player().IsPaused());
    EXPECT_EQ(c.Keyframe, FrameAt(Position()));
    return;
  }
  // Playing on: every later picture is of the new position, in order.
  int64_t previous = first;
  for (int i = 0; i < 10; i++) {
    const int64_t frame = ShownFrame();
    EXPECT_GE(frame, previous) << "no picture of the old position after the seek";
    previous = frame;
    playback::ServiceFor(40);
  }
}

INSTANTIATE_TEST_SUITE_P(PlayingAndPaused, VideoSeekTest,
                         ::testing::Values(TSeekCase{false, 2500000, 50},
                                           TSeekCase{true, 2500000, 50},
                                           TSeekCase{true, 1200000, 25}));

TEST_F(VideoPlaybackTest, ResizedWindowGetsANewSurfaceWithThePictureInItsAspectRatio) {
  Open(true);
  ASSERT_EQ(0, ShownFrame());
  // The reader finds the picture inside dark borders; the test picture's own dark margins are
  // part of what it sees, so every case is compared with the unresized window.
  const framecode::TArea unresized = Window->ReadFrame().Area;
  struct {
    int Width, Height;
    int X, Y, Scale;  // where the 4:3 picture lies inside black borders, and its scale
  } const cases[] = {
      {480, 240, 80, 0, 1},  // wider: borders left and right
      {320, 400, 0, 80, 1},  // taller: borders above and below
      {640, 480, 0, 0, 2},   // larger in the picture's own ratio: filled
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height);
    Window->Resize(c.Width, c.Height);
    const framecode::TArea expected{c.X + unresized.X * c.Scale, c.Y + unresized.Y * c.Scale,
                                    unresized.Width * c.Scale, unresized.Height * c.Scale};
    framecode::TReading reading;
    EXPECT_TRUE(Wait([&] {
      reading = Window->ReadFrame();
      return reading.Readable && std::abs(reading.Area.X - expected.X) <= 1 &&
             std::abs(reading.Area.Y - expected.Y) <= 1 &&
             std::abs(reading.Area.Width - expected.Width) <= 2 &&
             std::abs(reading.Area.Height - expected.Height) <= 2;
    })) << reading.Reason
        << " area " << reading.Area.X << "," << reading.Area.Y << " " << reading.Area.Width << "x"
        << reading.Area.Height;
    EXPECT_EQ(0, reading.Frame) << "the paused picture is drawn again";
    // The borders are the player's black, not the window's grey background.
    if (c.X > 0) {
      EXPECT_EQ(0x000000u, Window->PixelAt(c.X / 2, c.Height / 2));
    }
    if (c.Y > 0) {
      EXPECT_EQ(0x000000u, Window->PixelAt(c.Width / 2, c.Y / 2));
    }
  }
}

// A file without pictures shows its sound: the waveform of what is heard, or a spectrum that
// scrolls one column per frame.
TEST_F(VideoPlaybackTest, SoundWithoutPicturesIsShownAsWaveformOrSpectrum) {
  const std::string clip =
      playback::MakeClip("audio_3s.mp4", "--video none --audio aac:48000:2 --duration 3");
  struct {
    TShowMode Mode;
    const char* Name;
  } const cases[] = {{smNone, "waveform chosen for a file without video"}, {smRdft, "spectrum"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Player().SetShowMode(c.Mode);
    ASSERT_TRUE(Player().Open(rtl::Utf8ToWide(clip), Window->Id(), false)) << Player().LastError();
    auto columnsDrawn = [&] {
      Window->Pixels();
      int columns = 0;
      for (int x = 0; x < kWidth; x++)
        for (int y = 0; y < kHeight; y++) {
          const uint32_t pixel = Window->PixelAt(x, y);
          if (pixel != 0 && pixel != 0x808080) {
            columns++;
            break;
          }
        }
      return columns;
    };
    if (c.Mode == smNone) {
      // White on black, one band per channel with a line between them, and the wave itself
      // away from that line.
      auto waveDrawn = [&] {
        Window->Pixels();
        int white = 0;
        for (int y = 0; y < kHeight; y++)
          for (int x = 0; x < kWidth; x++)
            if (y != kHeight / 2 && Window->PixelAt(x, y) == 0xFFFFFF) white++;
        return white > kWidth;
      };
      EXPECT_TRUE(Wait(waveDrawn));
      EXPECT_EQ(0xFFFFFFu, Window->PixelAt(0, kHeight / 2)) << "the line between the channels";
      EXPECT_EQ(0x000000u, Window->PixelAt(0, 1)) << "the background";
    } else {
      const bool scrolled = Wait([&] { return columnsDrawn() >= 20; });
      EXPECT_TRUE(scrolled) << "columns drawn: " << columnsDrawn();
    }
    Player().Stop(true);
  }
}

// A bitmap subtitle is blended into the pictures of its cue and gone from the pictures after it.
TEST_F(VideoPlaybackTest, BitmapSubtitleAppearsDuringItsCueOnly) {
  ASSERT_TRUE(
      Player().Open(rtl::Utf8ToWide(playback::MediaFile("dvdsub.mkv")), Window->Id(), false))
      << Player().LastError();
  // The subtitle's place: the middle half of the picture's width, 0.66 to 0.78 of its height.
  auto inkInBand = [&] {
    int bright = 0;
    for (int y = kHeight * 67 / 100; y < kHeight * 77 / 100; y++)
      for (int x = kWidth / 4; x < kWidth * 3 / 4; x++) {
        const uint32_t p = Window->PixelAt(x, y);
        if ((p >> 16) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200) bright++;
      }
    return bright;
  };
  int duringCue = -1, afterCue = -1;
  Wait([&] {
    const framecode::TReading r = Window->ReadFrame();
    if (!r.Readable) return false;
    if (r.Frame >= 16 && r.Frame <= 34) duringCue = std::max(duringCue, inkInBand());
    if (r.Frame >= 42 && r.Frame <= 58) afterCue = std::max(afterCue, inkInBand());
    return r.Frame > 58;
  });
  EXPECT_GT(duringCue, 50) << "subtitle ink seen while its cue lasts";
  EXPECT_GE(afterCue, 0) << "pictures after the cue were seen";
  EXPECT_LT(afterCue, 5) << "no subtitle after its end";
}

// The AspectRatio property redraws the picture at once, also while paused: a forced ratio, or
// the window's own (the picture stretched over the whole window).
TEST_F(VideoPlaybackTest, AspectRatioChangeRedrawsThePausedPictureInTheNewShape) {
  Open(true);
  ASSERT_EQ(0, ShownFrame());
  const framecode::TArea own = Window->ReadFrame().Area;
  struct {
    float Ratio;
    int Width, Height;  // of the picture's rectangle in the 320x240 window
  } const cases[] = {{2.0f, 320, 160}, {1.0f, 240, 240}, {-1.0f, 320, 240}, {0.0f, 320, 240}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "aspect ratio " << c.Ratio);
    Player().SetAspectRatio(c.Ratio);
    // The reader's area scales with the rectangle (the picture's own dark margins included).
    const int width = own.Width * c.Width / kWidth;
    const int height = own.Height * c.Height / kHeight;
    framecode::TReading reading;
    EXPECT_TRUE(Wait([&] {
      reading = Window->ReadFrame();
      return reading.Readable && std::abs(reading.Area.Width - width) <= 2 &&
             std::abs(reading.Area.Height - height) <= 2;
    })) << reading.Reason
        << " area " << reading.Area.Width << "x" << reading.Area.Height;
    EXPECT_EQ(0, reading.Frame);
  }
}

}  // namespace
