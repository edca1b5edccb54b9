// The test sound found again in decoded tracks: each channel's tone at its frequency and level,
// and a click at every whole second within one audio frame of where it was written.
#include <gtest/gtest.h>

#include <cmath>

#include "MediaReader.h"
#include "tools/framecode/AudioSignal.h"

namespace {

constexpr double kToneToleranceHz = 1.0;
constexpr double kLevelTolerance = 0.15;  // relative

struct Track {
  const char* file;
  int stream;
  int audioNumber;  // which audio stream of the file, for its tone
};

constexpr Track kTracks[] = {
    {"h264_aac.mp4", 1, 0},   {"mpeg2_mp2.mpg", 1, 0}, {"mpeg4_pcm.avi", 1, 0},
    {"vp9_opus.webm", 1, 0},  {"cover.mp3", 0, 0},     {"multi_vaas.mkv", 2, 1},
    {"h264_aac51.mkv", 1, 0},
};

TEST(AudioSignal, TonesAndClicksAreWhereTheyWereWritten) {
  const auto manifest = kvxtest::ReadManifest(kvxtest::MediaPath("manifest.txt"));
  for (const auto& track : kTracks) {
    SCOPED_TRACE(std::string(track.file) + " stream " + std::to_string(track.stream));
    const auto sound = kvxtest::DecodeSound(kvxtest::MediaPath(track.file), track.stream);
    ASSERT_GT(sound.Frames(), 0u);
    const framecode::TPcm pcm{sound.samples.data(), sound.Frames(), sound.channels, sound.rate};
    const int64_t written =
        std::stoll(kvxtest::FindEntry(manifest, track.file).streams[track.stream].at("samples"));
    const int64_t expectedClicks =
        (written + sound.rate - 1) / sound.rate;  // one at every whole second written
    for (int channel = 0; channel < sound.channels; ++channel) {
      SCOPED_TRACE("channel " + std::to_string(channel));
      // The codec keeps only the lowest frequencies of an LFE channel: its tone is gone.
      if (sound.order[channel] == AV_CHAN_LOW_FREQUENCY) continue;
      EXPECT_NEAR(framecode::EstimateToneHz(pcm, channel),
                  framecode::ToneHz(track.audioNumber, channel), kToneToleranceHz);
      EXPECT_NEAR(framecode::ToneLevel(pcm, channel), framecode::kToneAmplitude / std::sqrt(2.0),
                  kLevelTolerance * framecode::kToneAmplitude / std::sqrt(2.0));
      const auto clicks = framecode::FindClicks(pcm, channel);
      ASSERT_EQ(static_cast<int64_t>(clicks.size()), expectedClicks);
      for (size_t k = 0; k < clicks.size(); ++k)
        EXPECT_NEAR(static_cast<double>(clicks[k]), static_cast<double>(k * sound.rate),
                    sound.frameSize)
            << "click " << k;
    }
  }
}

// The click of second 0 plays with picture 0, whatever the container did for encoder priming.
TEST(AudioSignal, FirstClickComesWithTheFirstPicture) {
  for (const auto& track : kTracks) {
    if (track.stream == 0) continue;  // no pictures
    SCOPED_TRACE(track.file);
    const std::string path = kvxtest::MediaPath(track.file);
    const auto sound = kvxtest::DecodeSound(path, track.stream);
    const framecode::TPcm pcm{sound.samples.data(), sound.Frames(), sound.channels, sound.rate};
    const auto clicks = framecode::FindClicks(pcm, 0);
    ASSERT_FALSE(clicks.empty());
    const double clickTime =
        kvxtest::FirstFrameTime(path, track.stream) + static_cast<double>(clicks[0]) / sound.rate;
    EXPECT_NEAR(clickTime, kvxtest::FirstFrameTime(path, 0),
                static_cast<double>(sound.frameSize) / sound.rate);
  }
}

// In a 5.1 track, each channel holds its own tone and none of its neighbours'.
TEST(AudioSignal, ToneAmplitudeTellsTheTonesOfAChannelApart) {
  const auto sound = kvxtest::DecodeSound(kvxtest::MediaPath("h264_aac51.mkv"), 1);
  const framecode::TPcm pcm{sound.samples.data(), sound.Frames(), sound.channels, sound.rate};
  for (int channel : {0, 1, 2, 4, 5}) {
    for (int tone = 0; tone < sound.channels; ++tone) {
      const double expected = tone == channel ? framecode::kToneAmplitude : 0.0;
      EXPECT_NEAR(framecode::ToneAmplitude(pcm, channel, framecode::ToneHz(0, tone)), expected,
                  kLevelTolerance * framecode::kToneAmplitude)
          << "channel " << channel << ", tone of channel " << tone;
    }
  }
}

TEST(AudioSignal, SilenceHasNoToneAndNoClicks) {
  const std::vector<float> silence(48000 * 2, 0.0f);
  const framecode::TPcm pcm{silence.data(), 48000, 2, 48000};
  EXPECT_TRUE(framecode::FindClicks(pcm, 0).empty());
  EXPECT_EQ(framecode::EstimateToneHz(pcm, 1), 0.0);
  EXPECT_EQ(framecode::ToneLevel(pcm, 1), 0.0);
}

}  // namespace
