// The audio output on the test sound: the decode step (device format, resampling, drift
// correction, tempo with SoundTouch), the callback (volume, mute, hook, clock, sample ring), the
// device negotiation through SDL's own drivers, and the audio decoder thread on a real clip.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/FFHelpers.h"
#include "player/decode/AudioDecoderThread.h"
#include "player/output/AudioOutput.h"
#include "player/output/SoundDevice.h"
#include "player/decode/FilterGraphs.h"
#include "player/queues/FrameQueue.h"
#include "player/queues/PacketQueue.h"
#include "player/clock/PlaybackClock.h"
#include "player/PlaybackState.h"
#include "player/base/SharedAccess.h"
#include "tests/player/PlayerTestSupport.h"
#include "tools/framecode/AudioSignal.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kFrameSamples = 1024;
// Two bytes per 16-bit sample: 1024 * 2 * 2 = 4096 bytes, or 21.3 ms at 48 kHz. The buffer sizes
// expected below are fractions or multiples of this.
constexpr int kFrameBytes = kFrameSamples * kChannels * 2;
constexpr int kHwBufSize = 8192;

// The test sound of stream 0 as interleaved 16-bit samples, from sample index first on.
std::vector<int16_t> TestSound(int64_t first, int samples, int channels = kChannels,
                               int rate = kRate) {
  // The index passed on is absolute (first + i), so blocks requested one after the other continue
  // the same signal, and a block can be generated again later for an exact comparison.
  std::vector<int16_t> pcm(static_cast<size_t>(samples) * channels);
  for (int i = 0; i < samples; i++)
    for (int c = 0; c < channels; c++)
      pcm[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(
          std::lrint(framecode::SignalSample(0, c, first + i, rate) * 32767.0));
  return pcm;
}

std::vector<float> ToFloat(const std::vector<int16_t>& pcm) {
  std::vector<float> out(pcm.size());
  for (size_t i = 0; i < pcm.size(); i++) out[i] = pcm[i] / 32768.0f;
  return out;
}

// A state with a stereo 48 kHz device "open": the sample queue is fed by the test, and the
// decode step and the callback run on the test's thread as they would on SDL's.
class TAudioRig {
 public:
  TAudioRig() : FState(MakeState()) {
    is = FState.get();
    TestPlayer().FState = is;
    PacketQueueStart(&is->AudioPackets);
    TAudioParams& target = is->AudioTarget;
    target.Fmt = AV_SAMPLE_FMT_S16;
    target.Freq = kRate;
    target.Channels = kChannels;
    target.ChannelLayout = AV_CH_LAYOUT_STEREO;
    target.FrameSize = kChannels * 2;
    target.BytesPerSec = kRate * kChannels * 2;
    is->AudioSource = target;
    is->AudioHwBufSize = kHwBufSize;
    is->AudioDiffAvgCoef = std::exp(std::log10(0.01) / 20);
    is->AudioDiffThreshold = static_cast<double>(kHwBufSize) / target.BytesPerSec;
    is->AudioStarted = 1;
  }
  ~TAudioRig() { AudioOutputRelease(is); }

  // Queues samples [first, first + count) of the test sound as one frame of the given format.
  void Queue(int64_t first, int count = kFrameSamples, AVSampleFormat format = AV_SAMPLE_FMT_S16,
             int rate = kRate) {
    TQueuedFrame* slot = FrameQueuePeekWritable(&is->SampleQueue);
    ASSERT_NE(nullptr, slot);
    AVFrame* frame = slot->Frame;
    frame->format = format;
    frame->sample_rate = rate;
    frame->nb_samples = count;
    ff::av_channel_layout_default(&frame->ch_layout, kChannels);
    ASSERT_EQ(0, ff::av_frame_get_buffer(frame, 0));
    const std::vector<int16_t> pcm = TestSound(first, count, kChannels, rate);
    for (int i = 0; i < count; i++)
      for (int c = 0; c < kChannels; c++) {
        const int16_t v = pcm[static_cast<size_t>(i) * kChannels + c];
        if (format == AV_SAMPLE_FMT_S16)
          reinterpret_cast<int16_t*>(frame->data[0])[i * kChannels + c] = v;
        else
          reinterpret_cast<float*>(frame->data[c])[i] = v / 32768.0f;
      }
    slot->Pts = static_cast<double>(first) / rate;
    slot->Serial = is->AudioPackets.Serial;
    FrameQueuePush(&is->SampleQueue);
  }

  // The decode step on the next queued frame; the chunk's bytes are appended to *out.
  int Decode(std::vector<int16_t>* out = nullptr, double* endTime = nullptr) {
    double end = NAN;
    const int size = AudioDecodeFrame(is, &end);
    if (endTime) *endTime = end;
    if (size > 0 && out) {
      const auto* samples = reinterpret_cast<const int16_t*>(is->AudioBuffer);
      out->insert(out->end(), samples, samples + size / 2);
    }
    return size;
  }

  // Plays seconds of the test sound through the decode step, frame by frame; the output.
  std::vector<int16_t> Play(double seconds, int64_t* next) {
    std::vector<int16_t> out;
    // Rounded down to whole frames: 3 s gives 140 frames (140.6 cut), which is 2.987 s of sound.
    // The length checks of the callers have to allow for that.
    const int frames = static_cast<int>(seconds * kRate / kFrameSamples);
    for (int i = 0; i < frames; i++) {
      // One frame is queued and one decode step made per round, so the test's single thread does
      // not fill the queue. A step that yields nothing, as when SoundTouch is still filling, adds
      // nothing to the output; *next ends at the first sample not yet queued.
      Queue(*next);
      *next += kFrameSamples;
      Decode(&out);
    }
    return out;
  }

  // A plain pointer to the state FState owns, valid as long as the rig lives.
  TPlaybackState* is;

 private:
  TStatePtr FState;
};

// The result is built on a pointer to the vector's data, so callers keep the vector in a named
// variable while they use it. The frame count is per channel: size / 2.
framecode::TPcm AsPcm(const std::vector<float>& samples) {
  return framecode::TPcm{samples.data(), samples.size() / kChannels, kChannels, kRate};
}

TEST(AudioDecodeStepTest, DeviceFormatPlaysStraightFromTheFrameWithoutSoundTouch) {
  TAudioRig rig;
  rig.Queue(0);
  // Taken before the decode step moves the queue on, so that the frame's data pointer can be
  // compared with the buffer the step chose to play.
  TQueuedFrame* slot = FrameQueuePeek(&rig.is->SampleQueue);
  double endTime = 0;
  ASSERT_EQ(kFrameBytes, rig.Decode(nullptr, &endTime));
  EXPECT_EQ(slot->Frame->data[0], rig.is->AudioBuffer) << "copied instead of played in place";
  EXPECT_EQ(nullptr, rig.is->ResampleContext);
  EXPECT_EQ(nullptr, rig.is->SoundTouchHandle);
  // The time reported is that of the chunk's end, not its start: pts 0 plus 1024 / 48000 = 0.0213
  // s.
  EXPECT_DOUBLE_EQ(static_cast<double>(kFrameSamples) / kRate, endTime);
  EXPECT_EQ(acValid, rig.is->AudioClockState);
  EXPECT_EQ(1, rig.is->AudioClockSerial);
}

TEST(AudioDecodeStepTest, OtherFormatsAreResampledToTheDevice) {
  TAudioRig rig;
  // Planar float at 32 kHz into 16-bit stereo at 48 kHz: 1.5 times the samples.
  constexpr int kSourceRate = 32000;
  std::vector<int16_t> out;
  for (int i = 0; i < 20; i++) {
    rig.Queue(int64_t{i} * kFrameSamples, kFrameSamples, AV_SAMPLE_FMT_FLTP, kSourceRate);
    ASSERT_GT(rig.Decode(&out), 0);
  }
  ASSERT_NE(nullptr, rig.is->ResampleContext);
  EXPECT_EQ(AV_SAMPLE_FMT_FLTP, rig.is->AudioSource.Fmt);
  EXPECT_EQ(kSourceRate, rig.is->AudioSource.Freq);
  // 20 frames of 1024 samples at 32 kHz last 0.64 s, which is 30720 samples per channel at 48 kHz.
  // The 2 percent margin (614 samples) leaves room for what the resampler still holds back.
  const double expected = 20.0 * kFrameSamples * kRate / kSourceRate;
  EXPECT_NEAR(expected, static_cast<double>(out.size()) / kChannels, 0.02 * expected);
  const std::vector<float> pcm = ToFloat(out);
  // The right length alone would not show a wrong rate or swapped channels; the tone of each
  // channel does.
  EXPECT_NEAR(framecode::ToneHz(0, 0), framecode::EstimateToneHz(AsPcm(pcm), 0), 2.0);
  EXPECT_NEAR(framecode::ToneHz(0, 1), framecode::EstimateToneHz(AsPcm(pcm), 1), 2.0);
}

TEST(AudioDecodeStepTest, TempoChangesKeepThePitchAndNormalSpeedLeavesSoundTouchOut) {
  struct TCase {
    double speed;
  };
  for (const TCase c : {TCase{2.0}, TCase{0.5}}) {
    TAudioRig rig;
    int64_t next = 0;
    // The decode step takes the tempo from the external clock's speed, also when that clock is not
    // the master.
    rig.is->ExtClock.Speed = c.speed;
    constexpr double kSeconds = 3.0;
    const std::vector<int16_t> fast = rig.Play(kSeconds, &next);
    ASSERT_NE(nullptr, rig.is->SoundTouchHandle) << c.speed;
    const std::vector<float> pcm = ToFloat(fast);
    const framecode::TPcm played = AsPcm(pcm);
    // The length follows the speed (SoundTouch holds back a little), the tone does not.
    const double expectedFrames = kSeconds * kRate / c.speed;
    EXPECT_NEAR(expectedFrames, static_cast<double>(played.Frames), 0.08 * expectedFrames)
        << c.speed;
    EXPECT_NEAR(framecode::ToneHz(0, 0), framecode::EstimateToneHz(played, 0), 4.0) << c.speed;
    EXPECT_NEAR(framecode::ToneHz(0, 1), framecode::EstimateToneHz(played, 1), 8.0) << c.speed;

    // Back at normal speed the frames play untouched.
    rig.is->ExtClock.Speed = 1.0;
    // Queued from where Play() stopped. A full-sized chunk identical to the test sound shows that
    // nothing left in SoundTouch is mixed in front of it.
    rig.Queue(next);
    TQueuedFrame* slot = FrameQueuePeek(&rig.is->SampleQueue);
    std::vector<int16_t> normal;
    ASSERT_EQ(kFrameBytes, rig.Decode(&normal));
    EXPECT_EQ(slot->Frame->data[0], rig.is->AudioBuffer) << c.speed;
    EXPECT_EQ(TestSound(next, kFrameSamples), normal) << c.speed;
  }
}

TEST(AudioDecodeStepTest, TempoWithoutSoundTouchIsSilenceOfTheNewLength) {
  TestPlayer().SetUseSoundTouch(false);  // before the rig's state takes the settings
  TAudioRig rig;
  rig.is->ExtClock.Speed = 2.0;
  rig.Queue(0);
  std::vector<int16_t> out;
  ASSERT_EQ(kFrameBytes / 2, rig.Decode(&out));
  EXPECT_EQ(std::vector<int16_t>(out.size(), 0), out);
  EXPECT_EQ(nullptr, rig.is->SoundTouchHandle);
}

TEST(AudioDecodeStepTest, SeekDropsOldFramesAndTheSoundTouchBacklog) {
  TAudioRig rig;
  rig.is->ExtClock.Speed = 2.0;
  int64_t next = 0;
  rig.Play(1.0, &next);
  rig.Queue(next);  // decoded before the seek, played after it
  PacketQueuePut(&rig.is->AudioPackets, &TestPlayer().FFlushPacket);
  const int64_t target = 5 * kRate;
  rig.Queue(target);
  std::vector<int16_t> out;
  double endTime = 0;
  int size;
  // The frame of the old serial is skipped; SoundTouch starts empty, so the first chunks of the
  // new serial may still be filling it.
  while ((size = rig.Decode(&out, &endTime)) < 0) rig.Queue(next = target + kFrameSamples);
  EXPECT_EQ(2, rig.is->AudioClockSerial);
  EXPECT_EQ(2, rig.is->SoundTouchSerial);
  EXPECT_GT(endTime, 5.0 - 0.2);
  EXPECT_LT(endTime, 5.0 + 0.1);
}

TEST(AudioDecodeStepTest, PausedOrAbortedGivesNothingAndKeepsTheFrame) {
  TAudioRig rig;
  rig.Queue(0);
  rig.is->Paused = 1;
  EXPECT_EQ(-1, rig.Decode());
  EXPECT_EQ(1, FrameQueueRemaining(&rig.is->SampleQueue));
  rig.is->Paused = 0;
  PacketQueueAbort(&rig.is->AudioPackets);
  EXPECT_EQ(-1, rig.Decode());
}

// The drift correction against a video master that the audio clock trails or leads by 0.2 s.
TEST(SynchronizeAudioTest, TwentyMeasurementsThenTenPercentAtMost) {
  // The count is limited to 90 to 110 percent of the frame: 1024 * 0.9 = 921.6 gives 921 and 1024
  // * 1.1 = 1126.4 gives 1126. Audio that trails plays fewer samples to catch up, audio that leads
  // plays more.
  struct TCase {
    double audioBehind;
    int corrected;
  };
  for (const TCase c : {TCase{0.2, 921}, TCase{-0.2, 1126}}) {
    TAudioRig rig;
    // An empty stream is enough here: the state needs a video stream for the video clock to act as
    // master.
    AVStream stream{};
    rig.is->VideoStream = &stream;
    rig.is->SyncType = scVideo;
    rig.is->VideoPackets.Serial = 1;
    rig.is->AudioPackets.Serial = 1;
    for (int i = 0; i < 30; i++) {
      // Both clocks are set anew in every round, so the measured drift stays at 0.2 s and the
      // average does not depend on how fast the loop runs.
      ClockSet(&rig.is->VidClock, 10.0, 1);
      ClockSet(&rig.is->AudClock, 10.0 - c.audioBehind, 1);
      const int wanted = SynchronizeAudio(rig.is, kFrameSamples);
      EXPECT_EQ(i < 20 ? kFrameSamples : c.corrected, wanted) << c.audioBehind << " frame " << i;
    }
    // stream is declared after rig and is destroyed first, so the pointer is cleared before the
    // rig's destructor works on the state.
    rig.is->VideoStream = nullptr;
  }
}

TEST(SynchronizeAudioTest, ExternalMasterAtAnotherSpeedScalesTheCount) {
  TAudioRig rig;
  rig.is->SyncType = scExternal;
  rig.is->ExtClock.Speed = 2.0;
  EXPECT_EQ(512, SynchronizeAudio(rig.is, 1024));
  EXPECT_EQ(512, SynchronizeAudio(rig.is, 1025)) << "ties round to even";
  // 1025 / 2 = 512.5 goes down to 512 and 1027 / 2 = 513.5 goes up to 514. Cutting off the
  // fraction would fail here, rounding halves up would fail the line before.
  EXPECT_EQ(514, SynchronizeAudio(rig.is, 1027));
  rig.is->ExtClock.Speed = 0.5;
  EXPECT_EQ(2048, SynchronizeAudio(rig.is, 1024));
}

TEST(AudioCallbackTest, VolumeMuteHookAndTheAudioClock) {
  struct TCase {
    int volume;
    bool mute;
    int divisor;  // output = input / divisor; 0: silence
  };
  const TCase cases[] = {{128, false, 1}, {64, false, 2}, {0, false, 0}, {128, true, 0}};
  for (const TCase& c : cases) {
    TAudioRig rig;
    TestPlayer().SetAudioVolume(static_cast<TAudioVolume>(c.volume));
    TestPlayer().SetMute(c.mute);
    rig.Queue(0);
    rig.Queue(kFrameSamples);
    // One and a half frames (6144 bytes), so the callback has to decode a second frame and keep
    // the rest of it for the next call.
    std::vector<uint8_t> stream(kFrameBytes + kFrameBytes / 2, 0);
    const double before = ClockNow();
    AudioCallback(rig.is, stream.data(), static_cast<int>(stream.size()));
    const std::vector<int16_t> expected = TestSound(0, kFrameSamples * 3 / 2);
    const auto* played = reinterpret_cast<const int16_t*>(stream.data());
    for (size_t i = 0; i < expected.size(); i++) {
      // Integer division cuts toward zero (-3 / 2 is -1), and the comparison is exact, so a mixer
      // that rounds differently fails.
      const int want = c.divisor ? expected[i] / c.divisor : 0;
      ASSERT_EQ(want, played[i]) << "volume " << c.volume << " mute " << c.mute << " at " << i;
    }
    // Half of the second frame is left; the clock stands at the end of what was decoded,
    // minus the two device buffers and that half.
    EXPECT_EQ(kFrameBytes / 2, rig.is->AudioWriteBufSize);
    // In numbers: 0.0427 s decoded minus (16384 + 2048) / 192000 = 0.096 s gives -0.0533 s. Below
    // zero is right: the first sample has not left the device yet.
    const double heard = 2.0 * kFrameSamples / kRate -
                         (2.0 * kHwBufSize + kFrameBytes / 2) / rig.is->AudioTarget.BytesPerSec;
    // The clock runs on from the callback's start: by the time it is read it has advanced by at
    // most the time since just before the call, however slowly the callback ran.
    const double clock = ClockGet(&rig.is->AudClock);
    // Read after the clock, so that elapsed covers the whole time the clock can have run.
    const double elapsed = ClockNow() - before;
    EXPECT_GE(clock, heard - 0.001);
    EXPECT_LE(clock, heard + elapsed + 0.001);
  }
}

TEST(AudioCallbackTest, HookSeesEveryChunkWithItsTimeAndMayChangeIt) {
  TAudioRig rig;
  // In microseconds and subtracted from the times the hook is given. The chunks end at 21333 and
  // 42667, so the hook must see 11333 and 32667.
  rig.is->StartTime = 10000;
  std::vector<int64_t> times;
  TestPlayer().SetAudioHook(true);
  TestPlayer().OnAudioHook = [&](TCustomPlayer*, int64_t pts, uint8_t* samples, int size, int rate,
                                 int channels) {
    times.push_back(pts);
    EXPECT_EQ(kRate, rate);
    EXPECT_EQ(kChannels, channels);
    std::memset(samples, 0, size);
  };
  rig.Queue(0);
  rig.Queue(kFrameSamples);
  // Room for exactly two frames, hence two hook calls. The bytes start as 1, so zeros at the end
  // must have been written by the callback.
  std::vector<uint8_t> stream(2 * kFrameBytes, 1);
  AudioCallback(rig.is, stream.data(), static_cast<int>(stream.size()));
  // The handler refers to local variables of this test, while the player is shared by the tests,
  // so it is removed before they go out of scope.
  TestPlayer().OnAudioHook = nullptr;
  const std::vector<int64_t> expected{std::llround(1e6 * kFrameSamples / kRate) - 10000,
                                      std::llround(2e6 * kFrameSamples / kRate) - 10000};
  EXPECT_EQ(expected, times);
  EXPECT_EQ(std::vector<uint8_t>(stream.size(), 0), stream) << "the hook's change was not played";
}

TEST(AudioCallbackTest, PausedPlaysSilenceAndTheRingWrapsAround) {
  TAudioRig rig;
  rig.Queue(0);
  rig.is->Paused = 1;
  // Filled with a value other than zero, so that a callback which leaves the stream alone fails
  // the silence check.
  std::vector<uint8_t> stream(4096, 7);
  AudioCallback(rig.is, stream.data(), static_cast<int>(stream.size()));
  EXPECT_EQ(std::vector<uint8_t>(stream.size(), 0), stream);
  EXPECT_EQ(1, FrameQueueRemaining(&rig.is->SampleQueue)) << "a frame was used while paused";

  // 288 slots remain before the ring's end at 524288. Of the 500 samples, 1 to 288 go there and
  // 289 to 500 to slots 0 to 211, leaving the index at 212.
  rig.is->SampleArrayIndex = 524000;
  std::vector<int16_t> samples(500);
  for (size_t i = 0; i < samples.size(); i++) samples[i] = static_cast<int16_t>(i + 1);
  // The size is passed in bytes: 1000 for 500 samples.
  UpdateSampleDisplay(rig.is, samples.data(), 1000);
  EXPECT_EQ(212, rig.is->SampleArrayIndex);
  EXPECT_EQ(1, rig.is->SampleArray[524000]);
  EXPECT_EQ(288, rig.is->SampleArray[kSampleArraySize - 1]);
  EXPECT_EQ(289, rig.is->SampleArray[0]);
  EXPECT_EQ(500, rig.is->SampleArray[211]);
}

TEST(AudioDeviceTest, BufferSamplesAimAtThirtyCallbacksASecond) {
  // Each result is the power of two above rate / 30, and at least 512: 44100 / 30 = 1470 gives
  // 2048, 96000 / 30 = 3200 gives 4096, and 1000 / 30 = 33 is raised to 512.
  const std::pair<int, int> cases[] = {{44100, 2048}, {48000, 2048}, {8000, 512},
                                       {22050, 1024}, {96000, 4096}, {1000, 512}};
  for (const auto& [rate, samples] : cases) EXPECT_EQ(samples, AudioDeviceSamples(rate)) << rate;
}

// SDL's audio subsystem started with a driver; false when SDL refuses it.
bool StartSDLAudio(const char* driver) {
  TCustomPlayer& player = TestPlayer();
  // SDL picks its driver when the audio subsystem is initialized, so it is shut down first for the
  // new SDL_AUDIODRIVER to count. The variable stays set; the tests unset it when they finish.
  player.FSDL.SDL_Quit();
  setenv("SDL_AUDIODRIVER", driver, 1);
  return player.FSDL.SDL_Init(SDL_INIT_AUDIO) == 0;
}

// The device attempts of the log, as "channels@rate".
std::vector<std::string> Attempts(TLogCapture& log) {
  std::vector<std::string> attempts;
  for (const std::string& line : log.Lines()) {
    int channels = 0, rate = 0;
    // Log lines that do not yield both numbers are passed over, and the attempts keep the order in
    // which they were logged.
    if (std::sscanf(line.c_str(), "SDL_OpenAudio (%d channels, %d Hz)", &channels, &rate) == 2)
      attempts.push_back(std::to_string(channels) + "@" + std::to_string(rate));
  }
  return attempts;
}

TEST(AudioDeviceTest, ARefusingDeviceIsTriedWithFewerChannelsThenLowerRates) {
  struct TCase {
    int rate;
    int channels;
    std::vector<std::string> attempts;
  };
  const TCase cases[] = {
      {48000,
       6,
       {"6@48000", "4@48000", "2@48000", "1@48000", "6@44100", "4@44100", "2@44100", "1@44100"}},
      {22050, 2, {"2@22050", "1@22050"}},
      {96000, 2, {"2@96000", "1@96000", "2@48000", "1@48000", "2@44100", "1@44100"}},
  };
  StartSDLAudio("no-such-driver");
  for (const TCase& c : cases) {
    TAudioRig rig;
    TLogCapture log;
    TAudioParams target{};
    EXPECT_EQ(-1, AudioOpen(rig.is, 0, c.channels, c.rate, &target));
    EXPECT_EQ(c.attempts, Attempts(log)) << c.rate;
    EXPECT_TRUE(log.Contains(kAudioNoMoreCombinations)) << c.rate;
  }
  TestPlayer().FSDL.SDL_Quit();
  unsetenv("SDL_AUDIODRIVER");
}

TEST(AudioDeviceTest, DeviceFormatFollowsTheStreamOrSdlAudioChannels) {
  struct TCase {
    const char* envChannels;  // SDL_AUDIO_CHANNELS, nil: unset
    int64_t layout;
    int channels;
    int rate;
    int deviceChannels;  // 0: the open fails with the invalid-parameter text
    int64_t deviceLayout;
  };
  const TCase cases[] = {
      {nullptr, AV_CH_LAYOUT_5POINT1, 6, 48000, 6, AV_CH_LAYOUT_5POINT1},
      {"2", AV_CH_LAYOUT_5POINT1, 6, 48000, 2, AV_CH_LAYOUT_STEREO},
      {nullptr, 0, 1, 44100, 1, AV_CH_LAYOUT_MONO},
      // A layout that does not match its count: the count's default layout.
      {nullptr, AV_CH_LAYOUT_STEREO, 1, 22050, 1, AV_CH_LAYOUT_MONO},
      {nullptr, AV_CH_LAYOUT_STEREO, 2, 0, 0, 0},
      {"zero", AV_CH_LAYOUT_STEREO, 2, 48000, 0, 0},
      {"-3", AV_CH_LAYOUT_STEREO, 2, 48000, 0, 0},
  };
  ASSERT_TRUE(StartSDLAudio("dummy"));
  for (const TCase& c : cases) {
    TAudioRig rig;
    if (c.envChannels)
      setenv("SDL_AUDIO_CHANNELS", c.envChannels, 1);
    else
      unsetenv("SDL_AUDIO_CHANNELS");
    TLogCapture log;
    TAudioParams target{};
    const int size = AudioOpen(rig.is, c.layout, c.channels, c.rate, &target);
    const std::string name = std::to_string(c.channels) + "@" + std::to_string(c.rate);
    if (!c.deviceChannels) {
      EXPECT_EQ(-1, size) << name;
      EXPECT_TRUE(log.Contains(kAudioInvalidParameters)) << name;
      EXPECT_TRUE(Attempts(log).empty()) << name;
      continue;
    }
    EXPECT_EQ(DriverDeviceSamples(TestPlayer().FSDL, c.rate) * c.deviceChannels * 2, size) << name;
    EXPECT_EQ(c.deviceChannels, target.Channels) << name;
    EXPECT_EQ(c.deviceLayout, target.ChannelLayout) << name;
    EXPECT_EQ(c.rate, target.Freq) << name;
    EXPECT_EQ(AV_SAMPLE_FMT_S16, target.Fmt) << name;
    EXPECT_EQ(c.deviceChannels * 2, target.FrameSize) << name;
    EXPECT_EQ(c.rate * c.deviceChannels * 2, target.BytesPerSec) << name;
    TestPlayer().FSDL.SDL_CloseAudio();
  }
  unsetenv("SDL_AUDIO_CHANNELS");
  TestPlayer().FSDL.SDL_Quit();
  unsetenv("SDL_AUDIODRIVER");
}

// SDL's disk driver writes a device buffer per SDL_DISKAUDIODELAY, its dummy driver waits a
// buffer's duration cut to whole milliseconds: buffers of those lengths (one sample over the whole
// milliseconds for the dummy driver) make them play in real time.
TEST(AudioDeviceTest, DiskAndDummyDriverBuffersLastTheirWait) {
  struct {
    const char* Driver;
    const char* Delay;  // SDL_DISKAUDIODELAY, nil: unset
    int Rate, Samples;
  } const cases[] = {
      {"disk", "40", 48000, 48000 * 40 / 1000},
      {"disk", nullptr, 48000, 48000 * 150 / 1000},
      {"dummy", nullptr, 48000, 48 * 42 + 1},            // 2,048 samples last 42.7 ms
      {"dummy", nullptr, 44100, 44100 * 46 / 1000 + 1},  // 46.4 ms
      {"dummy", nullptr, 8000, 8 * 64 + 1},              // 512 samples last 64 ms exactly
  };
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.Driver << " " << (c.Delay ? c.Delay : "default") << " " << c.Rate);
    if (c.Delay)
      setenv("SDL_DISKAUDIODELAY", c.Delay, 1);
    else
      unsetenv("SDL_DISKAUDIODELAY");
    ASSERT_TRUE(StartSDLAudio(c.Driver));
    TAudioRig rig;
    TAudioParams target{};
    const int size = AudioOpen(rig.is, AV_CH_LAYOUT_STEREO, 2, c.Rate, &target);
    EXPECT_EQ(c.Samples * 2 * 2, size);
    TestPlayer().FSDL.SDL_CloseAudio();
  }
  TestPlayer().FSDL.SDL_Quit();
  unsetenv("SDL_DISKAUDIODELAY");
  unsetenv("SDL_DISKAUDIOFILE");
  unsetenv("SDL_AUDIODRIVER");
}

// What a listener of the sound device was called with.
struct TDeviceListener {
  std::atomic<int> Calls{0};
  static void Callback(void* userData, uint8_t*, int) {
    static_cast<TDeviceListener*>(userData)->Calls++;
  }
  // Until the listener has been called once more (a few device buffers at most).
  bool CalledAgain() {
    const int before = Calls.load();
    for (int i = 0; i < 400 && Calls.load() == before; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Calls.load() != before;
  }
};

SDL_AudioSpec DeviceRequest(int rate, int channels, TDeviceListener* listener) {
  SDL_AudioSpec wanted{};
  wanted.freq = rate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = static_cast<uint8_t>(channels);
  wanted.samples = 512;
  wanted.callback = TDeviceListener::Callback;
  wanted.userdata = listener;
  return wanted;
}

// Between files the device stays open for a request of the same format and feeds the new
// listener; a released listener is called no more; another format opens the device anew; an
// SDL end keeps a device nobody listens to and ends one in use.
TEST(AudioDeviceTest, TheSoundDeviceServesTheNextFileOfTheSameFormat) {
  const TSDLFunctionTable& sdl = TestPlayer().FSDL;
  ASSERT_TRUE(StartSDLAudio("dummy"));
  TDeviceListener first, second, third;
  SDL_AudioSpec obtained{};
  ASSERT_EQ(0, SoundDeviceOpen(sdl, DeviceRequest(48000, 2, &first), &obtained));
  sdl.SDL_PauseAudio(0);
  EXPECT_TRUE(first.CalledAgain());
  SoundDeviceRelease(sdl, &first);
  const int firstCalls = first.Calls.load();
  EXPECT_EQ(SDL_AUDIO_PAUSED, sdl.SDL_GetAudioStatus()) << "the released device was closed";

  QuitSDLKeepingSound(sdl);  // the stop before the next open
  EXPECT_EQ(SDL_AUDIO_PAUSED, sdl.SDL_GetAudioStatus()) << "the idle device did not stay open";
  SDL_AudioSpec again{};
  ASSERT_EQ(0, SoundDeviceOpen(sdl, DeviceRequest(48000, 2, &second), &again));
  EXPECT_EQ(obtained.size, again.size);
  EXPECT_EQ(obtained.freq, again.freq);
  sdl.SDL_PauseAudio(0);
  EXPECT_TRUE(second.CalledAgain()) << "the kept device does not feed the next listener";
  EXPECT_EQ(firstCalls, first.Calls.load()) << "a released listener was called";

  // A second playback of the process is refused the device in use, which plays on.
  TDeviceListener intruder;
  SDL_AudioSpec refused{};
  EXPECT_GT(0, SoundDeviceOpen(sdl, DeviceRequest(22050, 1, &intruder), &refused));
  SoundDeviceRelease(sdl, &intruder);
  EXPECT_TRUE(second.CalledAgain()) << "the refused open took the device";
  EXPECT_EQ(0, intruder.Calls.load());

  SoundDeviceRelease(sdl, &second);
  SDL_AudioSpec other{};
  ASSERT_EQ(0, SoundDeviceOpen(sdl, DeviceRequest(22050, 1, &third), &other));
  EXPECT_EQ(22050, other.freq);
  EXPECT_EQ(1, other.channels);
  sdl.SDL_PauseAudio(0);
  EXPECT_TRUE(third.CalledAgain());

  QuitSDLKeepingSound(sdl);  // a device in use goes with SDL
  EXPECT_EQ(SDL_AUDIO_STOPPED, sdl.SDL_GetAudioStatus());
  // The next open finds the device gone and opens it again.
  ASSERT_TRUE(StartSDLAudio("dummy"));
  ASSERT_EQ(0, SoundDeviceOpen(sdl, DeviceRequest(22050, 1, &third), &other));
  sdl.SDL_PauseAudio(0);
  EXPECT_TRUE(third.CalledAgain());
  SoundDeviceClose(sdl);
  EXPECT_EQ(SDL_AUDIO_STOPPED, sdl.SDL_GetAudioStatus());
  sdl.SDL_Quit();
  unsetenv("SDL_AUDIODRIVER");
}

// The values are copied out of the queue slot, because the slot is given back to the decoder as
// soon as the frame has been taken.
struct TTakenFrame {
  double Pts;
  double Duration;
  int Serial;
  int Format;
  int Channels;
};

// Takes frames from the sample queue until the audio decoder has drained serial and the queue is
// empty (or a generous time limit passes).
void TakeFrames(TPlaybackState* is, int serial, std::vector<TTakenFrame>* taken) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < limit) {
    if (FrameQueueRemaining(&is->SampleQueue) > 0) {
      TQueuedFrame* slot = FrameQueuePeekReadable(&is->SampleQueue);
      taken->push_back({slot->Pts, slot->Duration, slot->Serial, slot->Frame->format,
                        slot->Frame->ch_layout.nb_channels});
      FrameQueueNext(&is->SampleQueue);
    } else if (LoadShared(is->AudioDecoder.Finished) == serial) {
      return;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ADD_FAILURE() << "the audio decoder did not drain serial " << serial;
}

void PutPackets(TPlaybackState* is, const TTestInput& input, size_t from) {
  for (size_t i = from; i < input.Packets().size(); i++) {
    AVPacket packet = input.PacketCopy(i);
    PacketQueuePut(&is->AudioPackets, &packet);
  }
  PacketQueuePutNull(&is->AudioPackets, 0);
}

TEST(AudioDecoderThreadTest, FramesLeaveTheGraphInOrderAndASeekStartsANewSerial) {
  TTestInput input(MediaFile("h264_aac.mp4"), AVMEDIA_TYPE_AUDIO);
  TAudioRig rig;
  TPlaybackState* is = rig.is;
  AVCodecContext* codec = input.Codec();
  is->AudioFilterSource.Freq = codec->sample_rate;
  is->AudioFilterSource.Channels = codec->ch_layout.nb_channels;
  is->AudioFilterSource.ChannelLayout =
      codec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? codec->ch_layout.u.mask : 0;
  is->AudioFilterSource.Fmt = codec->sample_fmt;
  ASSERT_GE(ConfigureAudioFilters(is, "", false), 0);
  DecoderInit(&is->AudioDecoder, codec, &is->AudioPackets, is->ContinueReadCond);
  PutPackets(is, input, 0);
  int result = -100;
  std::thread decoder([&] { result = AudioDecoderThread(is); });

  std::vector<TTakenFrame> first;
  TakeFrames(is, 1, &first);
  ASSERT_GT(first.size(), 10u);
  double total = 0;
  for (size_t i = 0; i < first.size(); i++) {
    EXPECT_EQ(AV_SAMPLE_FMT_S16, first[i].Format) << i;
    EXPECT_EQ(2, first[i].Channels) << i;
    EXPECT_EQ(1, first[i].Serial) << i;
    if (i > 0) {
      EXPECT_NEAR(first[i - 1].Pts + first[i - 1].Duration, first[i].Pts, 1e-4) << i;
    }
    total += first[i].Duration;
  }
  EXPECT_NEAR(0.0, first.front().Pts, 0.03);
  EXPECT_NEAR(2.0, total, 0.05);

  // A seek to the middle: the flush packet starts serial 2 there.
  const size_t middle = input.Packets().size() / 2;
  const double middlePts = input.Packets()[middle]->pts * ff::av_q2d(input.Stream()->time_base);
  PacketQueueFlush(&is->AudioPackets);
  PacketQueuePut(&is->AudioPackets, &TestPlayer().FFlushPacket);
  PutPackets(is, input, middle);
  std::vector<TTakenFrame> second;
  TakeFrames(is, 2, &second);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(2, second.front().Serial);
  EXPECT_NEAR(middlePts, second.front().Pts, 0.03);
  for (const TTakenFrame& f : second) EXPECT_EQ(2, f.Serial);

  PacketQueueAbort(&is->AudioPackets);
  FrameQueueSignal(&is->SampleQueue);
  decoder.join();
  EXPECT_EQ(0, result);
  EXPECT_EQ(nullptr, is->AudioGraph);
  DecoderDestroy(&is->AudioDecoder);
}

}  // namespace
