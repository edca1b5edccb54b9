// Frame-accurate review in a real X11 window: accurate seeks land on the picture whose time span
// holds the target (paused and playing, for H.264 with B-frames, MPEG-2 in a stream that starts
// late, MPEG-4 with sound), and frame steps go forward and back a picture at a time across
// keyframes, from the ring of the last decoded pictures and beyond it, and playing resumes from
// the picture stepped to; also with interlaced pictures through the engine's deinterlacer. Every
// check reads the frame code kvx-mkclip painted into the picture on screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <memory>
#include <random>
#include <string>

#include "engine/AVLibLocation.h"
#include "player/output/PictureRing.h"
#include "player/ROZorada.h"
#include "rtl/SysUtils.h"
#include "tests/playback/PlaybackHarness.h"
#include "tools/mkclip/PictureTimes.h"

namespace {

constexpr int kFrames = 75;  // 3 s at 25 pictures a second
constexpr int64_t kFrameUs = 40000;
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kMustHappenMs = 10000;                         // safety limit of every wait
constexpr int64_t kPictureBytes = kWidth * kHeight * 3 / 2;  // 4:2:0
constexpr int kRingPictures = 8;
// While playing, a grab may come a picture or two after the seek's first picture; in a
// sanitizer build on a busy machine a grab takes long enough to miss up to most of a group of
// pictures, but never a whole one (a seek that started a group late is still caught).
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kPlayingTolerance = 11;
#else
constexpr int kPlayingTolerance = 3;
#endif

// Waits for window to show picture (read by its frame code); a failure names what was shown.
void ExpectWindowShows(playback::TTestWindow& window, int64_t picture, const std::string& what) {
  int64_t shown = -1;
  EXPECT_TRUE(playback::WaitUntil(
      [&] {
        const framecode::TReading r = window.ReadFrame();
        return r.Readable && (shown = r.Frame) == picture;
      },
      kMustHappenMs))
      << what << ": picture " << shown << " is shown";
}

struct TClip {
  const char* Name;
  const char* Options;
  const char* Filters = "";  // the video filter chain
};

const TClip kClips[] = {
    {"review_h264_b.mp4", "--video h264 --bframes 2 --gop 12 --audio aac"},
    {"review_mpeg2.ts", "--video mpeg2 --gop 12 --bframes 2"},    // starts after 0
    {"review_mpeg2p.mpg", "--video mpeg2 --gop 12 --bframes 2"},  // keyframes without a pts
    {"review_mpeg4.avi", "--video mpeg4 --gop 12 --audio mp2"},
    // AVI keeps decode times only: with B-frames each picture comes out of the decoder a
    // packet late, the last one after the last packet.
    {"review_mpeg4_b.avi", "--video mpeg4 --bframes 2 --gop 12 --audio mp2"},
    // The first picture's time is above 0 (the B-frames' reordering delay).
    {"review_h264_b.mkv", "--video h264 --bframes 3 --gop 12 --audio aac"},
    // The sound starts before the first picture.
    {"review_h264.ts", "--video h264 --gop 12 --audio aac"},
    // Deinterlaced: every interlaced picture is held until the next one is decoded.
    {"review_mpeg2i.ts", "--video mpeg2 --interlaced --gop 12 --bframes 2", kDeinterlaceFilter},
};

void PrintTo(const TClip& clip, std::ostream* out) { *out << clip.Name; }

class FrameReviewTest : public ::testing::TestWithParam<TClip> {
 protected:
  void SetUp() override {
    Window = std::make_unique<playback::TTestWindow>(kWidth, kHeight);
    Recorder = std::make_unique<playback::TRecorder>(Player());
    Player().SetAccurateSeek(true);
    Player().SetVideoFilters(GetParam().Filters);
  }
  void TearDown() override {
    Player().Stop(true);
    Player().SetPictureRingBytes(kDefaultPictureRingBytes);
    Recorder.reset();
    Window.reset();
  }
  static TCustomPlayer& Player() { return playback::Player(); }
  void Open(bool paused) {
    const TClip clip = GetParam();
    const std::string file = playback::MakeClip(
        clip.Name, std::string(clip.Options) + " --size 320x240 --rate 25 --frames " +
                       std::to_string(kFrames));
    ASSERT_TRUE(Player().Open(rtl::Utf8ToWide(file), Window->Id(), paused)) << Player().LastError();
    // Positions count from the movie's start; the first picture may come after it.
    ASSERT_TRUE(playback::WaitUntil([&] { return (FirstUs = Player().ExactPosition()) >= 0; },
                                    kMustHappenMs));
    if (paused) return;
    int64_t number = -1;
    do {  // a number and a position of the same picture
      number = Player().PictureNumber();
      FirstUs = Player().ExactPosition() - number * kFrameUs;
    } while (number != Player().PictureNumber());
  }
  int64_t Shown() {
    framecode::TReading r;
    EXPECT_TRUE(
        playback::WaitUntil([&] { return (r = Window->ReadFrame()).Readable; }, kMustHappenMs))
        << r.Reason;
    return r.Frame;
  }
  // Paused: waits for the window to show picture, then checks what the component says of it.
  void ExpectPausedOn(int64_t picture, const std::string& what) {
    ExpectWindowShows(*Window, picture, what);
    EXPECT_EQ(picture, Player().PictureNumber()) << what;
    EXPECT_EQ(FirstUs + picture * kFrameUs, Player().ExactPosition()) << what;
    EXPECT_TRUE(Player().IsPaused()) << what;
  }
  // One step to picture, reported as a step of its own (steps counts them).
  void StepTo(bool forward, int64_t picture, int* steps) {
    const std::string what = (forward ? "forward to " : "back to ") + std::to_string(picture);
    ASSERT_TRUE(Player().StepFrame(forward)) << what;
    ExpectPausedOn(picture, what);
    ++*steps;
    EXPECT_TRUE(
        playback::WaitUntil([&] { return Recorder->Count(psStep) == *steps; }, kMustHappenMs))
        << what << ": " << Recorder->Count(psStep) << " of " << *steps << " steps reported";
  }
  // The snapshot shows the picture on screen, with its exact position.
  void ExpectSnapshotOfShownPicture() {
    int64_t position = -1;
    const rtl::TBitmap* snapshot = Player().GetSnapshot(&position);
    const framecode::TReading reading = framecode::ReadFrameCode(
        snapshot->Bits(), snapshot->Width(), snapshot->Height(), snapshot->BytesPerLine(), true);
    ASSERT_TRUE(reading.Readable) << reading.Reason;
    EXPECT_EQ(Player().ExactPosition(), position);
    EXPECT_EQ(Player().PictureNumber(), reading.Frame);
  }

  std::unique_ptr<playback::TTestWindow> Window;
  std::unique_ptr<playback::TRecorder> Recorder;
  int64_t FirstUs = 0;  // the first picture's position
};

TEST_P(FrameReviewTest, PausedSeeksShowThePictureHoldingTheTarget) {
  Open(true);
  ASSERT_EQ(0, Shown());
  std::mt19937 random(14);
  for (int i = 0; i < 20; i++) {
    const int64_t picture = std::uniform_int_distribution<int64_t>(0, kFrames - 1)(random);
    // Anywhere inside the picture's time span, its first and last microsecond included.
    const int64_t offset = i == 0 ? 0
                           : i == 1
                               ? kFrameUs - 1
                               : std::uniform_int_distribution<int64_t>(0, kFrameUs - 1)(random);
    Player().Seek(FirstUs + picture * kFrameUs + offset, 0, true);
    ExpectPausedOn(picture, "seek " + std::to_string(i) + " to " + std::to_string(picture));
  }
  ExpectSnapshotOfShownPicture();
}

TEST_P(FrameReviewTest, PlayingSeeksNeverShowThePicturesBeforeTheTarget) {
  Open(false);
  std::mt19937 random(41);
  for (int i = 0; i < 20; i++) {
    // Targets alternate between the clip's halves (split at a keyframe), so that what the old
    // position still shows is told apart from the new one.
    constexpr int64_t kHalf = 36;
    const int64_t picture =
        std::uniform_int_distribution<int64_t>(6, kHalf - 10)(random) + (i % 2 ? 0 : kHalf);
    const bool oldHalf = Shown() < kHalf;
    Player().Seek(FirstUs + picture * kFrameUs + kFrameUs / 2, 0, true);
    int64_t first = -1;
    ASSERT_TRUE(playback::WaitUntil(
        [&] {
          const framecode::TReading r = Window->ReadFrame();
          if (!r.Readable || (r.Frame < kHalf) == oldHalf) return false;  // the old position
          first = r.Frame;
          return true;
        },
        kMustHappenMs))
        << "seek " << i << " to " << picture;
    EXPECT_GE(first, picture) << "seek " << i << ": a picture before the target was shown";
    EXPECT_LE(first, picture + kPlayingTolerance) << "seek " << i;
  }
}

TEST_P(FrameReviewTest, StepsForwardThenBackReturnAcrossKeyframes) {
  // A ring of 8 pictures: the 30 steps back go through it and beyond it (each step beyond seeks
  // and fills it again).
  Player().SetPictureRingBytes(kRingPictures * kPictureBytes);
  Open(true);
  ASSERT_EQ(0, Shown());
  EXPECT_FALSE(Player().StepFrame(false)) << "nothing before the first picture";
  Player().Seek(FirstUs + 5 * kFrameUs, 0, true);
  ExpectPausedOn(5, "start");
  // 30 steps each way cross the keyframes at 12, 24 and 36.
  const TPlaybackStatistics start = Player().Statistics();
  int steps = 0;
  for (int64_t picture = 6; picture <= 35; picture++)
    ASSERT_NO_FATAL_FAILURE(StepTo(true, picture, &steps));
  const TPlaybackStatistics forward = Player().Statistics();
  EXPECT_EQ(0, forward.StepsBySeek - start.StepsBySeek)
      << "forward steps take the decoded pictures";
  for (int64_t picture = 34; picture >= 5; picture--)
    ASSERT_NO_FATAL_FAILURE(StepTo(false, picture, &steps));
  const TPlaybackStatistics back = Player().Statistics();
  // Each seek back leaves at most the ring's other pictures to step to without one.
  EXPECT_GE(back.StepsBySeek - forward.StepsBySeek, 30 / kRingPictures);
  EXPECT_GE(back.StepsFromMemory - forward.StepsFromMemory, 30 / 2);
  Player().Resume();
  EXPECT_FALSE(Player().StepFrame(true)) << "no step while playing";
}

TEST_P(FrameReviewTest, StepsAfterPlayingTakeThePicturesJustPlayedAndPlayingResumesThere) {
  Open(false);
  ASSERT_TRUE(playback::WaitUntil([&] { return Shown() >= 20; }, kMustHappenMs));
  Player().Pause();
  ASSERT_TRUE(playback::WaitUntil([&] { return Player().PictureNumber() >= 0; }, kMustHappenMs));
  const int64_t paused = Player().PictureNumber();
  ExpectPausedOn(paused, "paused");
  const TPlaybackStatistics before = Player().Statistics();
  // Back over pictures just played (a keyframe among them), forward through the ring and on
  // from the decoder, then back again.
  int steps = 0;
  for (int64_t picture = paused - 1; picture >= paused - 6; picture--)
    ASSERT_NO_FATAL_FAILURE(StepTo(false, picture, &steps));
  const int64_t ahead = std::min<int64_t>(paused + 4, kFrames - 1);  // a slow pause may end late
  for (int64_t picture = paused - 5; picture <= ahead; picture++)
    ASSERT_NO_FATAL_FAILURE(StepTo(true, picture, &steps));
  const int64_t last = paused - 8;
  for (int64_t picture = ahead - 1; picture >= last; picture--)
    ASSERT_NO_FATAL_FAILURE(StepTo(false, picture, &steps));
  ExpectSnapshotOfShownPicture();
  // A picture dropped as late while playing leaves a gap that a step seeks over; the others
  // come from memory.
  const TPlaybackStatistics after = Player().Statistics();
  EXPECT_GT(after.StepsFromMemory - before.StepsFromMemory, after.StepsBySeek - before.StepsBySeek);
  // Playing goes on from the picture on screen, not from where the decoder had got to.
  Player().Resume();
  int64_t next = -1;
  ASSERT_TRUE(playback::WaitUntil(
      [&] {
        const framecode::TReading r = Window->ReadFrame();
        return r.Readable && (next = r.Frame) != last;
      },
      kMustHappenMs));
  EXPECT_GT(next, last);
  EXPECT_LE(next, last + kPlayingTolerance)
      << "playing resumed after the pictures stepped back over";
}

TEST_P(FrameReviewTest, TheLastPictureIsReachedFromPastTheEndAndSteppedBackFrom) {
  Open(true);
  ASSERT_EQ(0, Shown());
  ExpectPausedOn(0, "open");
  Player().SeekExact(FirstUs + int64_t{3600} * 1000000);
  ExpectPausedOn(kFrames - 1, "past the end");
  EXPECT_FALSE(Player().StepFrame(true)) << "nothing after the last picture";
  int steps = 0;
  ASSERT_NO_FATAL_FAILURE(StepTo(false, kFrames - 2, &steps));
  ASSERT_NO_FATAL_FAILURE(StepTo(true, kFrames - 1, &steps));
  // Inside the last picture's span, its first and last microsecond.
  Player().SeekExact(FirstUs + (kFrames - 2) * kFrameUs + kFrameUs - 1);
  ExpectPausedOn(kFrames - 2, "the end of the picture before");
  Player().SeekExact(FirstUs + (kFrames - 1) * kFrameUs);
  ExpectPausedOn(kFrames - 1, "the start of the last picture");
  ExpectSnapshotOfShownPicture();
}

// Pictures of unequal spans: a variable frame rate (20 ms to 200 ms) and a sparse capture
// (Cinepak in AVI, a picture every 0.4 to 0.48 s, written as drop frames). A seek anywhere in
// a picture's span shows it, the last picture included, steps go a picture at a time however
// long it lasts, and where the container indexes every picture its number counts the pictures
// before it (Matroska's index holds key frames only: its numbers are estimates).
struct TTimedClip {
  const char* Name;
  const char* Options;
  mkclip::TTiming Timing;
  int Frames;
  bool ExactNumbers;
};

const TTimedClip kTimedClips[] = {
    {"review_vfr.mp4", "--vfr --gop 12 --audio aac", mkclip::tmVariable, 30, true},
    {"review_vfr.mkv", "--vfr --gop 12 --audio aac", mkclip::tmVariable, 30, false},
    {"review_sparse.avi", "--video cinepak --sparse", mkclip::tmSparse, 12, true},
};

void PrintTo(const TTimedClip& clip, std::ostream* out) { *out << clip.Name; }

class VariableRateReviewTest : public ::testing::TestWithParam<TTimedClip> {
 protected:
  void SetUp() override {
    Window = std::make_unique<playback::TTestWindow>(kWidth, kHeight);
    Player().SetAccurateSeek(true);
    const TTimedClip& clip = GetParam();
    const std::string file =
        playback::MakeClip(clip.Name, std::string(clip.Options) + " --size 320x240 --frames " +
                                          std::to_string(clip.Frames));
    ASSERT_TRUE(Player().Open(rtl::Utf8ToWide(file), Window->Id(), true)) << Player().LastError();
    // Positions count from the movie's start; the first picture may come after it.
    ASSERT_TRUE(playback::WaitUntil([&] { return (FirstUs = Player().ExactPosition()) >= 0; },
                                    kMustHappenMs));
  }
  void TearDown() override {
    Player().Stop(true);
    Window.reset();
  }
  static TCustomPlayer& Player() { return playback::Player(); }
  int64_t TimeUs(int64_t picture) const {
    return FirstUs + mkclip::PictureTimeMs(GetParam().Timing, picture) * 1000;
  }
  void ExpectOn(int64_t picture, const std::string& what) {
    ExpectWindowShows(*Window, picture, what);
    if (GetParam().ExactNumbers) {
      EXPECT_EQ(picture, Player().PictureNumber()) << what;
    }
    EXPECT_EQ(TimeUs(picture), Player().ExactPosition()) << what;
  }

  std::unique_ptr<playback::TTestWindow> Window;
  int64_t FirstUs = 0;  // the first picture's position
};

TEST_P(VariableRateReviewTest, SeeksShowThePictureWhoseSpanHoldsTheTarget) {
  const int last = GetParam().Frames - 1;
  ExpectOn(0, "open");
  for (int64_t picture : {int64_t{9}, int64_t{3}, int64_t{5}, int64_t{last - 1}, int64_t{1}}) {
    const std::string what = "picture " + std::to_string(picture);
    Player().SeekExact(TimeUs(picture + 1) - 1);
    ExpectOn(picture, what + ", its span's last microsecond");
    Player().SeekExact(TimeUs(picture));
    ExpectOn(picture, what + ", its start");
    Player().SeekExact((TimeUs(picture) + TimeUs(picture + 1)) / 2);
    ExpectOn(picture, what + ", its middle");
  }
  Player().SeekExact(TimeUs(last));
  ExpectOn(last, "the last picture");
  Player().SeekExact(TimeUs(last) + int64_t{3600} * 1000000);
  ExpectOn(last, "past the end");
}

TEST_P(VariableRateReviewTest, StepsGoOnePictureAtATimeBothWays) {
  const int last = GetParam().Frames - 1;
  ExpectOn(0, "open");
  EXPECT_FALSE(Player().StepFrame(false)) << "nothing before the first picture";
  for (int64_t picture = 1; picture <= 8; picture++) {
    ASSERT_TRUE(Player().StepFrame(true));
    ExpectOn(picture, "forward to " + std::to_string(picture));
  }
  for (int64_t picture = 7; picture >= 2; picture--) {
    ASSERT_TRUE(Player().StepFrame(false));
    ExpectOn(picture, "back to " + std::to_string(picture));
  }
  Player().SeekExact(TimeUs(last));
  ExpectOn(last, "the last picture");
  EXPECT_FALSE(Player().StepFrame(true)) << "nothing after the last picture";
  for (int64_t picture = last - 1; picture >= last - 3; picture--) {
    ASSERT_TRUE(Player().StepFrame(false));
    ExpectOn(picture, "back to " + std::to_string(picture));
  }
  ASSERT_TRUE(Player().StepFrame(true));
  ExpectOn(last - 2, "forward again");
}

INSTANTIATE_TEST_SUITE_P(Timings, VariableRateReviewTest, ::testing::ValuesIn(kTimedClips),
                         [](const ::testing::TestParamInfo<TTimedClip>& info) {
                           std::string name = info.param.Name;
                           name = name.substr(7);
                           name[name.find('.')] = '_';
                           return name;
                         });

INSTANTIATE_TEST_SUITE_P(Codecs, FrameReviewTest, ::testing::ValuesIn(kClips),
                         [](const ::testing::TestParamInfo<TClip>& info) {
                           std::string name = info.param.Name;
                           name = name.substr(7);
                           name[name.find('.')] = '_';
                           return name;
                         });

}  // namespace
