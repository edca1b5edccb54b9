// Seeks as a reviewer makes them, read back from the frame code of the picture on screen: the
// start position lands on the picture asked for (before the open and while paused, across a long
// key-frame gap both ways, and again at the time of the call before); the first picture is
// reached when its time lies after the input's start; the reported position follows playback
// after a paused jump to the end and back; and a file cut short of its header's duration ends at
// its last picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "player/ROZorada.h"
#include "rtl/SysUtils.h"
#include "tests/playback/PlaybackHarness.h"

using namespace playback;

namespace {

constexpr int64_t kFrameUs = 40000;   // kvx-mkclip's 25 pictures a second
constexpr int kMustHappenMs = 15000;  // safety limit of every wait (sanitizer builds are slow)

class ReviewSeekTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Window = std::make_unique<TTestWindow>(320, 240);
    Recorder = std::make_unique<TRecorder>(Player());
  }
  void TearDown() override {
    Player().Stop(true);
    Recorder.reset();
    Window.reset();
  }
  void Open(const std::string& file, bool paused) {
    ASSERT_TRUE(Player().Open(rtl::Utf8ToWide(file), Window->Id(), paused)) << Player().LastError();
  }
  // Waits until the window shows picture; answers the last picture read.
  int64_t WaitForPicture(int64_t picture) {
    int64_t shown = -1;
    WaitUntil(
        [&] {
          const framecode::TReading r = Window->ReadFrame();
          if (r.Readable) shown = r.Frame;
          return shown == picture;
        },
        kMustHappenMs);
    return shown;
  }

  std::unique_ptr<TTestWindow> Window;
  std::unique_ptr<TRecorder> Recorder;
};

// A key frame every 10 s (as CCTV recorders write): each start position lands on the picture
// whose time span holds it, whether the key frame before it lies behind the picture shown
// (decoded forward from there) or ahead of it, and a second call with the time of the first
// seeks again after the picture has moved.
TEST_F(ReviewSeekTest, TheStartPositionLandsOnThePictureAskedForAcrossALongKeyFrameGap) {
  const std::string clip = MakeClip("seek-gop250.mp4", "--gop 250 --duration 14");
  Player().SetStartTime(7500000);
  Open(clip, true);
  EXPECT_EQ(187, WaitForPicture(187)) << "the start given before the open";
  ASSERT_TRUE(Player().StepFrame(true));
  EXPECT_EQ(188, WaitForPicture(188));
  const struct {
    int64_t Target;
    int64_t Picture;
    const char* Why;
  } seeks[] = {
      {7500000, 187, "the time of the call before, after a step"},
      {12500000, 312, "forward, the key frame before the target (10 s) ahead of the picture shown"},
      {12500000, 312, "the same time again, the picture unmoved"},
      {3300000, 82, "back, from the key frame at 0"},
      {8000000, 200, "forward, the key frame before the target behind the picture shown"},
  };
  for (const auto& seek : seeks) {
    Player().SetStartTime(seek.Target);
    EXPECT_EQ(seek.Picture, WaitForPicture(seek.Picture)) << seek.Why;
    EXPECT_TRUE(WaitUntil([&] { return Player().ExactPosition() == seek.Picture * kFrameUs; },
                          kMustHappenMs))
        << seek.Why << ": " << Player().ExactPosition();
    EXPECT_TRUE(Player().IsPaused()) << seek.Why;
  }
}

// Seeks asked for one right after the other, each before the read thread has made the one
// before: none is lost, the last one decides where playback stands.
TEST_F(ReviewSeekTest, ASeekAskedForWhileAnotherIsUnderWayIsMadeAfterIt) {
  Open(MakeClip("seek-gop250.mp4", "--gop 250 --duration 14"), true);
  ASSERT_EQ(0, WaitForPicture(0));
  const struct {
    int64_t First, Second, Picture;
  } pairs[] = {{12500000, 3300000, 82}, {8000000, 12500000, 312}, {3300000, 3300000, 82}};
  for (const auto& pair : pairs) {
    Player().SetStartTime(pair.First);
    Player().SetStartTime(pair.Second);
    EXPECT_EQ(pair.Picture, WaitForPicture(pair.Picture)) << pair.First << " then " << pair.Second;
    ServiceFor(300);  // a seek lost on the way would show another picture by now
    EXPECT_EQ(pair.Picture, Window->ReadFrame().Frame) << pair.First << " then " << pair.Second;
    EXPECT_EQ(pair.Picture * kFrameUs, Player().ExactPosition());
  }
}

// Files whose first picture comes after the input's start: position 0, exact or as the start
// position, shows picture 0, not the second key frame's.
TEST_F(ReviewSeekTest, PositionZeroShowsTheFirstPictureWhenItsTimeIsAboveZero) {
  const struct {
    const char* Name;
    const char* Options;
    int64_t From;  // the picture shown before
  } clips[] = {
      {"first-bframes.mkv", "--bframes 3 --audio aac --duration 3", 62},
      {"first-opus.webm", "--video vp9 --audio opus --duration 3", 62},
      {"first-gop250.mkv", "--bframes 3 --gop 250 --duration 12", 275},
  };
  for (const auto& c : clips) {
    SCOPED_TRACE(c.Name);
    Open(MakeClip(c.Name, c.Options), true);
    Player().SeekExact(c.From * kFrameUs + kFrameUs / 2);
    ASSERT_TRUE(WaitUntil([&] { return std::llabs(Window->ReadFrame().Frame - c.From) <= 1; },
                          kMustHappenMs));
    Player().SeekExact(0);
    EXPECT_EQ(0, WaitForPicture(0)) << "exact seek to 0";
    ASSERT_TRUE(Player().StepFrame(true));
    ASSERT_EQ(1, WaitForPicture(1));
    Player().SetStartTime(0);
    EXPECT_EQ(0, WaitForPicture(0)) << "start position 0";
    Player().Stop(true);
  }
}

// Paused, a jump to the last picture and back to the first: playing on from there, the positions
// follow the pictures, not the end's position. Through the system's default sound device, as
// the host plays: its callbacks keep the sound's clock of before the seek standing meanwhile.
TEST_F(ReviewSeekTest, ThePositionFollowsPlaybackAfterAPausedJumpToTheEndAndBack) {
  Player().SetAudioDriver(adDefault);
  Open(MakeClip("seek-end-back.mp4", "--audio aac --duration 20"), true);
  Player().SeekExact(19980000);
  ASSERT_EQ(499, WaitForPicture(499));
  EXPECT_TRUE(Recorder->WaitForPosition(19900000, kMustHappenMs))
      << "the paused picture's position: " << Recorder->LastPosition();
  Player().SeekExact(0);
  ASSERT_EQ(0, WaitForPicture(0));
  Player().Resume();
  ASSERT_TRUE(WaitUntil([&] { return Window->ReadFrame().Frame >= 25; }, kMustHappenMs));
  Player().Pause();
  ServiceFor(200);  // positions posted before the pause are delivered
  const int64_t shown = Player().ExactPosition();
  ASSERT_GE(shown, 1000000);
  EXPECT_LT(Recorder->LastPosition(), 5000000) << "the position stayed at the end";
  EXPECT_NEAR(static_cast<double>(shown), static_cast<double>(Recorder->LastPosition()), 500000.0);
}

// A file whose data ends seconds before the duration its header gives ends at its last picture:
// the last position is that picture's (or its sound's), not the header's duration.
TEST_F(ReviewSeekTest, ACutFileEndsAtItsLastPictureNotAtTheHeadersDuration) {
  const struct {
    const char* Name;
    const char* Options;
  } clips[] = {
      {"cut-video.mkv", "--duration 4"},
      {"cut-sound.mkv", "--duration 4 --audio aac"},
  };
  for (const auto& c : clips) {
    SCOPED_TRACE(c.Name);
    const std::string whole = MakeClip(std::string("whole-") + c.Name, c.Options);
    const int ends = Recorder->Count(psEnd);
    Open(MakeClip(c.Name, "--truncate '" + whole + "'"), false);
    ASSERT_TRUE(Recorder->WaitForState(psEnd, kMustHappenMs, ends + 1));
    ServiceFor(200);
    const int64_t last = Player().ExactPosition();
    ASSERT_GT(last, 0);
    ASSERT_LT(last, Recorder->FileOpenDuration() - 1000000) << "the data ends before the duration";
    EXPECT_GE(Recorder->LastPosition(), last - kFrameUs);
    EXPECT_LE(Recorder->LastPosition(), last + 100000)
        << "the duration is " << Recorder->FileOpenDuration();
    Player().Stop(true);
  }
}

}  // namespace
