// Opening, playing to the end and stopping through the component, as its owner does: what the
// owner is told (file open, positions, states), what the window shows, and that nothing is left
// running afterwards; damaged inputs, slow inputs and open/stop races.
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <new>
#include <thread>

#include "ffruntime/AVUtilBinding.h"
#include "tests/playback/PlaybackHarness.h"

using namespace playback;

namespace {

constexpr int kPlayTimeoutMs = 20000;  // generous: sanitizer builds run several times slower

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Each kind of file plays to its end: psEnd once, the last position equal to the duration, and
// psStop once stopped; the window showed pictures whose frame codes only went forward.
TEST(PlayToEndTest, EveryKindOfFileEndsOnceAtItsDurationAndStops) {
  struct TCase {
    const char* name;
    std::string file;
    size_t pictures;  // distinct frame codes the window shows at least (a slow machine drops some)
  };
  const TCase cases[] = {
      {"audio and video", MediaFile("h264_aac.mp4"), 2},
      {"video only", MakeClip("video-only.mp4", "--duration 1.6"), 2},
      {"audio only", MakeClip("audio-only.m4a", "--video none --audio aac --audio-duration 1.5"),
       0},
      {"audio with cover art", MediaFile("cover.mp3"), 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTestWindow window(320, 240);
    TRecorder recorder(Player());
    const int threadsBefore = ThreadCount();
    ASSERT_TRUE(Player().Open(Wide(c.file), window.Id(), false)) << Player().LastError();
    EXPECT_EQ(1, recorder.FileOpens());
    std::vector<int64_t> frames;
    ASSERT_TRUE(WaitUntil(
        [&] {
          if (c.pictures) {
            const framecode::TReading reading = window.ReadFrame();
            if (reading.Readable && (frames.empty() || frames.back() != reading.Frame))
              frames.push_back(reading.Frame);
          }
          return recorder.Count(psEnd) > 0;
        },
        kPlayTimeoutMs));
    ServiceFor(300);  // time for a second end report, which must not come
    EXPECT_EQ(1, recorder.Count(psEnd));
    EXPECT_EQ(recorder.FileOpenDuration(), recorder.LastPosition());
    if (c.pictures) {
      EXPECT_GE(frames.size(), c.pictures) << "pictures seen in the window";
      EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end())) << ::testing::PrintToString(frames);
    }
    Player().Stop(true);
    ASSERT_TRUE(recorder.WaitForState(psStop, 5000));
    EXPECT_EQ(psPlay, recorder.States().front());
    EXPECT_EQ(1, recorder.Count(psStop));
    EXPECT_TRUE(Player().IsPaused()) << "nothing open";
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }, kPlayTimeoutMs))
        << ThreadCount() << " threads, " << threadsBefore << " before the open: " << ThreadNames();
  }
}

// A second open stops the first playback and plays the new file with the same settings.
TEST(OpenTest, OpenTwiceInARowStopsTheFirstAndPlaysTheSecond) {
  TTestWindow window(320, 240);
  TRecorder recorder(Player());
  Player().SetPlaybackSpeed(1.0);
  ASSERT_TRUE(Player().Open(Wide(MediaFile("h264_aac.mp4")), window.Id(), false));
  ASSERT_TRUE(recorder.WaitForPosition(200000, kPlayTimeoutMs));
  ASSERT_TRUE(Player().Open(Wide(MediaFile("mpeg4_pcm.avi")), window.Id(), false))
      << Player().LastError();
  ASSERT_TRUE(recorder.WaitForState(psPlay, kPlayTimeoutMs, 2));
  ASSERT_TRUE(recorder.WaitForState(psEnd, kPlayTimeoutMs));
  const std::vector<TPlayState> states = recorder.States();
  const std::vector<TPlayState> start(states.begin(), states.begin() + 3);
  EXPECT_EQ((std::vector<TPlayState>{psPlay, psStop, psPlay}), start);
  EXPECT_EQ(2, recorder.FileOpens());
}

// While an asynchronous open still reads a slow input, a second open is refused with its text;
// stopping then cancels the blocked open at once (long before the input's time-out), says that
// it was cancelled (not broken off by a closing playback), and the owner hears that the open
// failed.
TEST(OpenTest, OpenWhileOpeningIsRefusedAndStopCancelsTheSlowOpen) {
  const auto pipe = MakeSlowPipe(MediaFile("h264_aac.mp4"), 2000);
  TRecorder recorder(Player());
  TLogRecorder log;
  Player().SetIoTimeout(60000);
  ASSERT_TRUE(Player().Open(Wide(pipe->Name()), 0, false, false));
  ServiceFor(300);
  EXPECT_FALSE(Player().Open(Wide(MediaFile("h264_aac.mp4")), 0, false));
  EXPECT_EQ("Current trying open is not completed.", Player().LastError());
  const auto start = std::chrono::steady_clock::now();
  Player().Stop(true);
  EXPECT_LT(SecondsSince(start), 30.0) << "the stop waited for the input's time-out";
  EXPECT_TRUE(WaitUntil([&] { return recorder.OpenFailures() == 1; }, 5000));
  EXPECT_EQ(0, recorder.FileOpens());
  EXPECT_TRUE(log.Contains("connecting/reading canceled", llInfo)) << log.All();
  EXPECT_FALSE(log.Contains("connecting/reading broken")) << log.All();
  // The component opens again afterwards.
  ASSERT_TRUE(Player().Open(Wide(MediaFile("h264_aac.mp4")), 0, false)) << Player().LastError();
}

// No memory for the playback's state: the open fails and says so, and the next open plays.
TEST(OpenTest, AStateThatCannotBeAllocatedFailsTheOpenWithItsText) {
  TRecorder recorder(Player());
  Player().SetDisableDisplay(true);
  ff::av_max_alloc(sizeof(TPlaybackState) - 1);  // smaller allocations still succeed
  const bool opened = Player().Open(Wide(MediaFile("h264_aac.mp4")), 0, false);
  ff::av_max_alloc(INT_MAX);
  EXPECT_FALSE(opened);
  EXPECT_EQ("av_mallocz() failed.", Player().LastError());
  EXPECT_EQ(nullptr, Player().State());
  ASSERT_TRUE(Player().Open(Wide(MediaFile("h264_aac.mp4")), 0, false)) << Player().LastError();
  EXPECT_TRUE(recorder.WaitForState(psPlay, kPlayTimeoutMs));
}

// A blocking input operation longer than the time-out is abandoned: the open fails.
TEST(OpenTest, AnInputThatStallsFailsTheOpenAfterTheTimeout) {
  const auto pipe = MakeSlowPipe(MediaFile("h264_aac.mp4"), 20);
  Player().SetIoTimeout(300);
  EXPECT_FALSE(Player().Open(Wide(pipe->Name()), 0, false));
  EXPECT_NE(std::string::npos, Player().LastError().find(pipe->Path())) << Player().LastError();
}

// Stopping while playing ends the playback, reports psStop and leaves no thread behind.
TEST(StopTest, StopWhilePlayingEndsEverythingItStarted) {
  TTestWindow window(320, 240);
  const int threadsBefore = ThreadCount();
  {
    TRecorder recorder(Player());
    ASSERT_TRUE(
        Player().Open(Wide(MakeClip("long.mp4", "--duration 6 --audio aac")), window.Id(), false));
    ASSERT_TRUE(recorder.WaitForPosition(300000, kPlayTimeoutMs));
    const auto start = std::chrono::steady_clock::now();
    Player().Stop(true);
    EXPECT_LT(SecondsSince(start), 10.0);
    ASSERT_TRUE(recorder.WaitForState(psStop, 5000));
    EXPECT_EQ(0, recorder.Count(psEnd));
    EXPECT_EQ(nullptr, Player().State());
  }
  EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }, kPlayTimeoutMs))
      << ThreadCount() << " threads, " << threadsBefore << " before the open";
}

// A component whose position reporter, called by the play loop, throws a standard exception
// (as an allocation that fails does) once asked to.
class TFailingReporter : public TROZorada {
 public:
  TFailingReporter() { FSDL = Player().FSDL; }
  void ReportPosition() override {
    if (Fail) throw std::bad_alloc();
    TROZorada::ReportPosition();
  }
  std::atomic<bool> Fail{false};
};

// Whatever exception ends the play loop, the playback is closed and reported stopped: nothing
// of it is left waiting for a play thread that is gone.
TEST(StopTest, AnExceptionThatEndsThePlayLoopClosesThePlayback) {
  const int threadsBefore = ThreadCount();
  TLogRecorder log;
  {
    TFailingReporter player;
    player.SetAudioDriver(adDummy);
    player.SetDisableDisplay(true);
    std::atomic<int> stops{0};
    player.OnState = [&](TCustomPlayer*, TPlayState state) { stops += state == psStop; };
    ASSERT_TRUE(player.Open(Wide(MakeClip("long.mp4", "--duration 6 --audio aac")), 0, false))
        << player.LastError();
    player.Fail = true;
    EXPECT_TRUE(WaitUntil([&] { return stops == 1; }, kPlayTimeoutMs));
    EXPECT_EQ(nullptr, player.State());
    EXPECT_EQ(phIdle, player.Phase());
    EXPECT_TRUE(log.Contains("PlayThread Exception: std::bad_alloc", llFatal)) << log.All();
  }
  EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }, kPlayTimeoutMs))
      << ThreadCount() << " threads, " << threadsBefore << " before the open: " << ThreadNames();
}

// Without display the file plays with SDL's dummy video driver and no window; its video stream
// still plays (nothing is drawn), and the DisableVideo setting is left as it was.
TEST(DisplayTest, DisableDisplayPlaysWithoutAWindow) {
  TRecorder recorder(Player());
  Player().SetDisableDisplay(true);
  ASSERT_TRUE(Player().Open(Wide(MediaFile("h264_aac.mp4")), 0, false)) << Player().LastError();
  char driver[64] = {};
  ASSERT_NE(nullptr, Player().FSDL.SDL_VideoDriverName(driver, sizeof(driver)));
  EXPECT_STREQ("dummy", driver);
  EXPECT_FALSE(Player().DisableVideo());
  ASSERT_NE(nullptr, Player().State());
  EXPECT_NE(nullptr, Player().State()->VideoStream);
  EXPECT_TRUE(recorder.WaitForState(psEnd, kPlayTimeoutMs));
  EXPECT_EQ(recorder.FileOpenDuration(), recorder.LastPosition());
}

// An audio device that cannot be opened leaves the audio stream closed: the video plays alone
// to its end, in the window.
TEST(DisplayTest, WithoutASoundDeviceTheVideoPlaysAlone) {
  TTestWindow window(320, 240);
  TRecorder recorder(Player());
  Player().SetAudioDriver(adDirectSound);  // no sound server on this machine
  ASSERT_TRUE(Player().Open(Wide(MediaFile("h264_aac.mp4")), window.Id(), false))
      << Player().LastError();
  ASSERT_NE(nullptr, Player().State());
  EXPECT_EQ(nullptr, Player().State()->AudioStream);
  bool seen = false;
  EXPECT_TRUE(WaitUntil(
      [&] {
        seen = seen || window.ReadFrame().Readable;
        return recorder.Count(psEnd) > 0;
      },
      kPlayTimeoutMs));
  EXPECT_TRUE(seen);
  EXPECT_EQ(recorder.FileOpenDuration(), recorder.LastPosition());
}

// Damaged and hostile inputs: the open fails with its text, or what can be decoded plays to
// the end; nothing crashes or hangs.
TEST(DamagedInputTest, EveryDamagedFileFailsWithItsTextOrPlaysToTheEnd) {
  struct TCase {
    const char* name;
    std::string file;
    const char* failure;  // a part of the open's error text; nil: the file plays to the end
  };
  const TCase cases[] = {
      {"empty", MediaFile("empty.mp4"), ": "},
      {"random bytes", MediaFile("random.mp4"), ": "},
      {"missing", ScratchFile("no-such-file.mp4"), "No such file or directory"},
      {"index first, media data cut",
       MakeClip("cut.mp4", "--truncate " +
                               MakeClip("whole.mp4",
                                        "--duration 2 --audio aac "
                                        "--faststart") +
                               " --bytes 40000"),
       nullptr},
      {"cut transport stream",
       MakeClip("cut.ts", "--truncate " + MediaFile("h264_mp2.ts") + " --bytes 60000"), nullptr},
      {"text subtitles only", MakeClip("textsub.mkv", "--video none --textsub 2"),
       "Failed to open file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTestWindow window(320, 240);
    TRecorder recorder(Player());
    const bool opened = Player().Open(Wide(c.file), window.Id(), false);
    if (c.failure) {
      EXPECT_FALSE(opened);
      EXPECT_NE(std::string::npos, Player().LastError().find(c.failure)) << Player().LastError();
      EXPECT_EQ(1, recorder.OpenFailures());
      EXPECT_EQ(nullptr, Player().State());
    } else {
      ASSERT_TRUE(opened) << Player().LastError();
      EXPECT_TRUE(recorder.WaitForState(psEnd, kPlayTimeoutMs));
    }
  }
}

// Seek targets: position 0 of a file that starts later asks for half a frame before its first
// picture; a position past the duration asks for the duration; a byte position is taken as it is.
TEST(SeekTest, TargetsFollowTheStartTimeHalfFrameAndDurationRules) {
  TTestWindow window(320, 240);
  ASSERT_TRUE(Player().Open(Wide(MediaFile("h264_mp2.ts")), window.Id(), true))
      << Player().LastError();
  TPlaybackState* is = Player().State();
  ASSERT_NE(nullptr, is);
  const AVFormatContext* ic = is->FormatContext;
  ASSERT_GT(ic->start_time, 0) << "a transport stream starts after 0";
  Player().Seek(0, 0, true);
  EXPECT_EQ(ic->start_time - std::llround(is->FrameDuration / 2 * 1000000.0), is->SeekTarget);
  Player().Seek(ic->duration + 5000000, 0, true);
  EXPECT_EQ(ic->duration + ic->start_time, is->SeekTarget);
  Player().Seek(1000000, sfByte, true);
  EXPECT_EQ(1000000, is->SeekTarget) << "a byte position goes to the seek unchanged";
}

TEST(SeekTest, TheStartTimeSetBeforeAnOpenIsWherePlaybackStarts) {
  TTestWindow window(320, 240);
  TRecorder recorder(Player());
  Player().SetStartTime(1000000);
  ASSERT_TRUE(Player().Open(Wide(MediaFile("h264_aac.mp4")), window.Id(), false));
  ASSERT_TRUE(recorder.WaitForPosition(1, kPlayTimeoutMs));
  // The first position comes from the first picture or from the sound, which counts the device's
  // buffers back a little: a few frames before the start time at most, never the file's start.
  EXPECT_GE(recorder.Positions().front(), 900000) << "playback starts at the start time";
}

// Whatever was chosen for one file (a seek through the start time while it plays, a start time,
// an input format or a decoder set for its open) ends with it, however it ends: the next file
// plays from its own start with the decoder of its own codec.
TEST(OpenTest, EachOpenStartsFromTheUsersSettingsAndItsOwnStart) {
  struct TCase {
    const char* name;
    std::string first;
    std::function<void()> beforeFirst;   // the options given for the first open
    std::function<void()> whilePlaying;  // what the owner does while the first file plays
    bool stopWithoutWait;                // else the next open replaces the first playback
  };
  const TCase cases[] = {
      {"a seek through the start time, then the next open", MediaFile("h264_aac.mp4"), [] {},
       [] { Player().SetStartTime(1500000); }, false},
      {"a start time, then a stop that does not wait", MediaFile("h264_aac.mp4"),
       [] { Player().SetStartTime(1500000); }, [] {}, true},
      {"a decoder name, then a stop that does not wait", MediaFile("mpeg4_pcm.avi"),
       [] { Player().SetVideoCodecName("mpeg4"); }, [] {}, true},
      {"an input format, then a stop that does not wait", MediaFile("h264_mp2.ts"),
       [] { Player().SetInputFormat(ff::av_find_input_format("mpegts")); }, [] {}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTestWindow window(320, 240);
    TRecorder recorder(Player());  // one for both files: its end stops with a wait
    c.beforeFirst();
    ASSERT_TRUE(Player().Open(Wide(c.first), window.Id(), false)) << Player().LastError();
    ASSERT_TRUE(recorder.WaitForPosition(1, kPlayTimeoutMs));
    c.whilePlaying();
    ServiceFor(200);
    if (c.stopWithoutWait) {
      Player().Stop(false);
      ASSERT_TRUE(WaitUntil([] { return Player().State() == nullptr; }, kPlayTimeoutMs));
    }
    // Opened paused, the next file shows the picture it starts at and stays there.
    ASSERT_TRUE(Player().Open(Wide(MediaFile("h264_aac.mp4")), window.Id(), true))
        << Player().LastError();
    const AVCodecContext* video = Player().State()->VideoDecoder.CodecContext;
    ASSERT_NE(nullptr, video);
    EXPECT_STREQ("h264", video->codec->name);
    ASSERT_TRUE(WaitUntil([] { return Player().ExactPosition() >= 0; }, kPlayTimeoutMs));
    EXPECT_LT(Player().ExactPosition(), 500000) << "the next file starts at its start";
  }
}

// A stop given while an asynchronous open is under way, wherever the open has got to (the delays
// spread it over the input's reading, the streams' opening and the start of playback), leaves
// nothing playing: the open fails, or the playback it started is stopped.
TEST(StopTest, StopDuringAnAsynchronousOpenLeavesNothingPlaying) {
  for (int delayMs : {0, 2, 5, 10, 20, 40}) {
    SCOPED_TRACE(delayMs);
    TRecorder recorder(Player());
    ASSERT_TRUE(Player().Open(Wide(MediaFile("h264_aac.mp4")), 0, false, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    Player().Stop(true);
    EXPECT_EQ(nullptr, Player().State());
    EXPECT_FALSE(Player().Opening());
    ServiceFor(50);
    EXPECT_EQ(nullptr, Player().State()) << "the stopped open plays after all";
  }
}
