// Playback at other speeds through the component, heard through SDL's disk driver: positions
// advance at the speed, the sound keeps its pitch, the audio clock keeps leading the pictures,
// and back at normal speed the samples reach the device untouched (SoundTouch out of the path).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "ffruntime/AVCodecBinding.h"
#include "ffruntime/AVFormatBinding.h"
#include "player/clock/PlaybackClock.h"
#include "tests/playback/PlaybackHarness.h"
#include "tools/framecode/AudioSignal.h"

using namespace playback;

namespace {

constexpr int kRate = 32000;  // with a 40 ms disk write delay the device buffer is 1,280 frames
constexpr int kChannels = 2;
constexpr int kPlayTimeoutMs = 20000;

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::vector<uint8_t> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<float> ToFloat(const uint8_t* bytes, size_t size) {
  std::vector<float> out(size / 2);
  for (size_t i = 0; i < out.size(); i++) {
    int16_t v;
    std::memcpy(&v, bytes + 2 * i, 2);
    out[i] = v / 32768.0f;
  }
  return out;
}

// The bytes of every audio packet of a 16-bit PCM file: its samples exactly as decoded.
std::vector<uint8_t> PcmOf(const std::string& file) {
  AVFormatContext* ic = nullptr;
  std::vector<uint8_t> pcm;
  if (ff::avformat_open_input(&ic, file.c_str(), nullptr, nullptr) < 0) return pcm;
  ff::avformat_find_stream_info(ic, nullptr);
  const int audio = ff::av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  AVPacket* packet = ff::av_packet_alloc();
  while (ff::av_read_frame(ic, packet) >= 0) {
    if (packet->stream_index == audio)
      pcm.insert(pcm.end(), packet->data, packet->data + packet->size);
    ff::av_packet_unref(packet);
  }
  ff::av_packet_free(&packet);
  ff::avformat_close_input(&ic);
  return pcm;
}

// Where the sound goes: SDL's disk driver writing a scratch file in real time.
std::string UseDiskAudio(const std::string& name) {
  const std::string file = ScratchFile(name);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "40", 1);
  Player().SetAudioDriver(adDisk);
  return file;
}

struct TSample {
  double Wall;      // seconds since the open returned
  double Heard;     // seconds of sound the device has written to its file
  double Position;  // seconds, the last position reported
  double AvOffset;  // audio clock minus video clock, NaN while one is unknown
};

// The seconds of sound in the disk driver's file so far.
double HeardSeconds(const std::string& heard) {
  struct stat st {};
  if (stat(heard.c_str(), &st) != 0) return 0;
  return static_cast<double>(st.st_size) / (kRate * kChannels * sizeof(int16_t));
}

// Plays for seconds of wall time, sampling the reported position, the sound heard and the A/V
// clock offset.
std::vector<TSample> PlayFor(double seconds, const TRecorder& recorder, const std::string& heard) {
  std::vector<TSample> samples;
  const auto start = std::chrono::steady_clock::now();
  WaitUntil(
      [&] {
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double offset = NAN;
        if (TPlaybackState* is = Player().State())
          offset = ClockGet(&is->AudClock) - ClockGet(&is->VidClock);
        samples.push_back({wall, HeardSeconds(heard), recorder.LastPosition() / 1e6, offset});
        return wall >= seconds;
      },
      kPlayTimeoutMs);
  return samples;
}

// The rate at which positions advanced against the sound heard, from `from` seconds of wall
// time on (least squares). The disk driver sleeps its delay after each buffer whatever the
// buffer took: on a loaded machine it falls behind the wall clock, and the audio clock, which
// the pictures follow, with it.
double PositionRate(const std::vector<TSample>& samples, double from) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const TSample& s : samples) {
    if (s.Wall < from) continue;
    n++;
    sx += s.Heard;
    sy += s.Position;
    sxx += s.Heard * s.Heard;
    sxy += s.Heard * s.Position;
  }
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// The median of the absolute A/V offsets measured.
double MedianOffset(const std::vector<TSample>& samples) {
  std::vector<double> offsets;
  for (const TSample& s : samples)
    if (!std::isnan(s.AvOffset)) offsets.push_back(std::fabs(s.AvOffset));
  if (offsets.empty()) return NAN;
  std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
  return offsets[offsets.size() / 2];
}

}  // namespace

// At 2.0 and 0.5 the positions (from the pictures shown) advance at the speed, the audio clock
// still leads the pictures, and the sound heard keeps the source's tones.
TEST(SpeedTest, PositionsFollowTheSpeedWithThePitchKeptAndTheAudioClockLeading) {
  const std::string clip =
      MakeClip("speed.mkv", "--video h264 --audio pcm:32000:2 --duration 8 --size 320x240");
  for (const double speed : {2.0, 0.5}) {
    SCOPED_TRACE(speed);
    const std::string heard = UseDiskAudio("speed-" + std::to_string(speed) + ".raw");
    Player().SetPlaybackSpeed(speed);
    TTestWindow window(320, 240);
    TRecorder recorder(Player());
    ASSERT_TRUE(Player().Open(Wide(clip), window.Id(), false)) << Player().LastError();
    const std::vector<TSample> samples = PlayFor(2.5, recorder, heard);
    ASSERT_NE(nullptr, Player().State());
    EXPECT_EQ(scAudio, MasterSyncType(Player().State()));
    Player().Stop(true);

    EXPECT_NEAR(speed, PositionRate(samples, 0.8), 0.12 * speed);
    EXPECT_LT(MedianOffset(samples), 0.1) << "the pictures do not follow the audio clock";
    const std::vector<uint8_t> raw = ReadWhole(heard);
    const std::vector<float> pcm = ToFloat(raw.data(), raw.size());
    const framecode::TPcm played{pcm.data(), pcm.size() / kChannels, kChannels, kRate};
    ASSERT_GT(played.Frames, static_cast<size_t>(kRate)) << "less than a second was heard";
    EXPECT_NEAR(framecode::ToneHz(0, 0), framecode::EstimateToneHz(played, 0), 5.0);
    EXPECT_NEAR(framecode::ToneHz(0, 1), framecode::EstimateToneHz(played, 1), 10.0);
  }
}

// After a stretch at 2.0, back at 1.0 the device gets the file's own samples, bit for bit.
TEST(SpeedTest, NormalSpeedAgainPlaysTheSamplesUntouched) {
  const std::string clip =
      MakeClip("speed-back.mkv", "--video none --audio pcm:32000:2 --audio-duration 8");
  const std::string heard = UseDiskAudio("speed-back.raw");
  const std::vector<uint8_t> source = PcmOf(clip);
  ASSERT_FALSE(source.empty());
  constexpr size_t kSecond = 2 * kChannels * kRate;  // bytes
  TRecorder recorder(Player());
  Player().SetDisableDisplay(true);
  Player().SetPlaybackSpeed(2.0);
  ASSERT_TRUE(Player().Open(Wide(clip), 0, false)) << Player().LastError();
  ServiceFor(2400);
  const size_t before = ReadWhole(heard).size();
  Player().SetPlaybackSpeed(1.0);
  ServiceFor(2200);
  Player().Stop(true);
  const std::vector<uint8_t> raw = ReadWhole(heard);
  // A second heard well after the change (a few device buffers on) stands in the file as it
  // is; SoundTouch reshapes the sound at every one of its sequences, far shorter than that.
  ASSERT_GT(before, kSecond + kSecond / 2) << "too little was heard at 2.0";
  ASSERT_GT(raw.size(), before + kSecond + kSecond / 2) << "too little was heard at 1.0";
  auto foundInSource = [&](size_t from) {
    return std::search(source.begin(), source.end(), raw.begin() + from,
                       raw.begin() + from + kSecond) != source.end();
  };
  EXPECT_TRUE(foundInSource(before + kSecond / 2))
      << "the samples heard at 1.0 differ from the file's";
  EXPECT_FALSE(foundInSource(kSecond / 4)) << "the samples heard at 2.0 are the file's own";
}

// At 2.0 the sound is heard to its very end: the samples SoundTouch still holds when the sound
// ends (about 80 ms of it) were once lost. The tone sounds from the first sample written to the
// last for the clip's length at the speed.
TEST(SpeedTest, TheSoundIsHeardToItsEndAtTwiceTheSpeed) {
  const std::string clip =
      MakeClip("speed-end.mkv", "--video none --audio pcm:32000:2 --audio-duration 3");
  const std::string heard = UseDiskAudio("speed-end.raw");
  TRecorder recorder(Player());
  Player().SetDisableDisplay(true);
  Player().SetPlaybackSpeed(2.0);
  ASSERT_TRUE(Player().Open(Wide(clip), 0, false)) << Player().LastError();
  ASSERT_TRUE(recorder.WaitForState(psEnd, kPlayTimeoutMs));
  ServiceFor(1000);  // the device plays out the buffers it holds
  Player().Stop(true);
  const std::vector<uint8_t> raw = ReadWhole(heard);
  const std::vector<float> pcm = ToFloat(raw.data(), raw.size());
  constexpr float kSounding = 0.05f;  // well below the tone's amplitude, far above silence
  size_t first = SIZE_MAX, last = 0;
  for (size_t i = 0; i < pcm.size() / kChannels; i++) {
    if (std::fabs(pcm[i * kChannels]) < kSounding) continue;
    first = std::min(first, i);
    last = i;
  }
  ASSERT_NE(SIZE_MAX, first) << "nothing was heard";
  EXPECT_NEAR(1.5, static_cast<double>(last - first) / kRate, 0.02);
}

// A seek while playing: the sound handed to the device (the audio hook sees every chunk with
// its time) moves to the target, and no chunk of the old position comes after the first one
// of the new.
TEST(AudioSeekTest, TheSoundFollowsASeekAndNothingOfTheOldPositionComesAfter) {
  const std::string clip =
      MakeClip("audio-seek.mp4", "--video h264 --audio aac --duration 8 --faststart");
  std::mutex lock;
  std::vector<int64_t> times;
  Player().SetAudioHook(true);
  Player().OnAudioHook = [&](TCustomPlayer*, int64_t pts, uint8_t*, int, int, int) {
    std::lock_guard<std::mutex> guard(lock);
    times.push_back(pts);
  };
  TTestWindow window(320, 240);
  TRecorder recorder(Player());
  ASSERT_TRUE(Player().Open(Wide(clip), window.Id(), false)) << Player().LastError();
  ASSERT_TRUE(recorder.WaitForPosition(500000, kPlayTimeoutMs));
  size_t beforeSeek;
  {
    std::lock_guard<std::mutex> guard(lock);
    beforeSeek = times.size();
  }
  constexpr int64_t kTarget = 5000000;
  Player().Seek(kTarget, 0, false);
  ASSERT_TRUE(recorder.WaitForPosition(kTarget + 500000, kPlayTimeoutMs));
  Player().Stop(true);
  Player().OnAudioHook = nullptr;

  std::lock_guard<std::mutex> guard(lock);
  ASSERT_GT(beforeSeek, 0u);
  EXPECT_LT(times[beforeSeek - 1], 2000000) << "the sound before the seek";
  const auto first = std::find_if(times.begin() + beforeSeek, times.end(), [](int64_t t) {
    return t != AV_NOPTS_VALUE && t >= kTarget - 1000000;
  });
  ASSERT_NE(times.end(), first) << "no sound of the target was played";
  EXPECT_LT(*first, kTarget + 500000);
  for (auto t = first; t != times.end(); ++t) {
    EXPECT_GE(*t, kTarget - 1000000) << "a chunk of the old position after the seek";
    if (t != first) {
      EXPECT_GT(*t, *(t - 1)) << "the sound after the seek goes back";
    }
  }
}
