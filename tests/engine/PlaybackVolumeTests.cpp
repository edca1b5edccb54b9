// The engine's volume and mute through IPlaybackVolume: found on the engine object, mapped onto
// the player's volume (0..128) both ways, clamped, muting that keeps the volume, settings that
// hold across movies, and the sound the device is given at each setting (SDL's disk driver
// writes it to a file as it plays, in real time).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/MMEngine.h"
#include "engine/PlaybackVolume.h"
#include "player/base/PlaybackData.h"
#include "player/ROZorada.h"
#include "rtl/Thread.h"
#include "tests/common/CommandRun.h"
#include "tests/engine/EngineTestSupport.h"
#include "tools/framecode/AudioSignal.h"

namespace {

class Volume : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    FEngine = rtl::IPtr<TMMEngine>(new TMMEngine(System(false, false, false)));
    FIntf = FEngine;
    FVolume = rtl::Query<IPlaybackVolume>(FIntf.get());
    ASSERT_TRUE(FVolume);
  }
  void TearDown() override {
    FVolume = nullptr;
    FIntf = nullptr;
    FEngine = nullptr;
    EngineTest::TearDown();
  }

  rtl::IPtr<TMMEngine> FEngine;
  rtl::IPtr<IMultimediaEngine> FIntf;
  rtl::IPtr<IPlaybackVolume> FVolume;  // every volume call goes through the interface
};

// Services the main thread's queue (the player's notifications) for ms milliseconds.
void ServiceFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) rtl::CheckSynchronize(10);
}

std::vector<int16_t> ReadSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

TEST_F(Volume, TheInterfaceLeadsBackToTheEngineAndWaitsForAPlayer) {
  EXPECT_EQ(rtl::Query<IMultimediaEngine>(FVolume.get()).get(), FIntf.get());
  EXPECT_TRUE(rtl::Query<IFrameReview>(FVolume.get()));
  // Before Create there is no player: full volume, not muted, changes ignored.
  FVolume->SetVolume(30);
  FVolume->SetMuted(true);
  EXPECT_EQ(FVolume->GetVolume(), 100);
  EXPECT_FALSE(FVolume->GetMuted());
  FIntf->Create();
  EXPECT_EQ(FVolume->GetVolume(), 100) << "the player starts at full volume";
  EXPECT_FALSE(FVolume->GetMuted());
}

// Values set through the interface, what the player is given, and what the interface answers.
TEST_F(Volume, VolumesMapOntoThePlayersScaleAndAreClamped) {
  FIntf->Create();
  TROZorada& player = *FEngine->FPlayer;
  struct TCase {
    int32_t set;
    int playerVolume;
    int32_t answered;
  };
  const TCase cases[] = {{-1, 0, 0},       {0, 0, 0},        {1, 1, 1},       {5, 6, 5},
                         {50, 64, 50},     {99, 127, 99},    {100, 128, 100}, {101, 128, 100},
                         {1000, 128, 100}, {INT32_MIN, 0, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.set);
    FVolume->SetVolume(c.set);
    EXPECT_EQ(player.AudioVolume(), c.playerVolume);
    EXPECT_EQ(FVolume->GetVolume(), c.answered);
  }
  for (int32_t v = 0; v <= 100; v++) {
    FVolume->SetVolume(v);
    ASSERT_EQ(FVolume->GetVolume(), v) << "every step comes back as it was set";
  }
  // A volume the player was given directly is answered to the nearest step.
  player.SetAudioVolume(32);
  EXPECT_EQ(FVolume->GetVolume(), 25);
  player.SetAudioVolume(127);
  EXPECT_EQ(FVolume->GetVolume(), 99);
}

// Muting keeps the volume, changing the volume keeps the mute, and both hold for the next movie.
TEST_F(Volume, MuteKeepsTheVolumeAndBothHoldAcrossMovies) {
  FIntf->Create();
  FEngine->FPlayer->SetDisableDisplay(true);
  FEngine->FPlayer->SetAudioDriver(adDummy);
  FVolume->SetVolume(40);
  FVolume->SetMuted(true);
  EXPECT_TRUE(FEngine->FPlayer->Mute());
  EXPECT_EQ(FVolume->GetVolume(), 40);
  FVolume->SetVolume(60);
  EXPECT_TRUE(FVolume->GetMuted());
  ASSERT_EQ(FIntf->LoadMovie(std::string(KVX_MEDIA_DIR) + "/h264_aac.mp4"), rtl::S_OK)
      << FEngine->FPlayer->LastError();
  ASSERT_EQ(FIntf->Play(), rtl::S_OK);
  EXPECT_TRUE(FVolume->GetMuted());
  EXPECT_EQ(FVolume->GetVolume(), 60);
  FVolume->SetMuted(false);
  FIntf->Stop();
  EXPECT_FALSE(FVolume->GetMuted());
  EXPECT_EQ(FVolume->GetVolume(), 60);
}

// One movie played through the engine while the volume changes: full, 50 (half the amplitude),
// muted (silence), unmuted (half again: the volume was kept). Each stretch is measured from
// the bytes the device wrote after the change, past the device's buffering.
TEST_F(Volume, TheSoundHeardFollowsVolumeAndMute) {
  constexpr int kRate = 32000;
  constexpr int kChannels = 2;
  constexpr int kStretchMs = 1200;
  constexpr size_t kSettleFrames = kRate / 4;  // device buffer and file buffering, with room
  const std::string clip = FScratch.File("tone.mkv");
  const kvxtest::TCommandRun made = kvxtest::RunCommand(
      std::string(KVX_BIN_DIR) +
      "/kvx-mkclip --video none --audio pcm:32000:2 --audio-duration 7 '" + clip + "'");
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  const std::string heard = FScratch.File("heard.raw");
  setenv("SDL_DISKAUDIOFILE", heard.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "40", 1);

  FIntf->Create();
  FEngine->FPlayer->SetDisableDisplay(true);
  FEngine->FPlayer->SetAudioDriver(adDisk);
  ASSERT_EQ(FIntf->LoadMovie(clip), rtl::S_OK) << FEngine->FPlayer->LastError();
  ASSERT_EQ(FIntf->Play(), rtl::S_OK);
  const auto framesHeard = [&] { return ReadSamples(heard).size() / kChannels; };
  // Frames written just before each change, and at the end: everything before a mark was made
  // before the change; what the device still held at a change ends within kSettleFrames.
  std::vector<size_t> marks;
  const auto stretch = [&](auto change) {
    marks.push_back(framesHeard());
    change();
    ServiceFor(kStretchMs);
  };
  stretch([] {});
  stretch([&] { FVolume->SetVolume(50); });
  stretch([&] { FVolume->SetMuted(true); });
  stretch([&] { FVolume->SetMuted(false); });
  marks.push_back(framesHeard());
  ASSERT_NE(FEngine->FPlayer->State(), nullptr) << "the movie ended early";
  EXPECT_EQ(FEngine->FPlayer->State()->AudioTarget.Freq, kRate);
  EXPECT_EQ(FEngine->FPlayer->State()->AudioTarget.Channels, kChannels);
  FIntf->Stop();

  const std::vector<int16_t> samples = ReadSamples(heard);
  std::vector<float> pcm(samples.size());
  for (size_t i = 0; i < samples.size(); i++) pcm[i] = samples[i] / 32768.0f;
  const auto stretchOf = [&](size_t i) {
    const size_t from = marks[i] + kSettleFrames;
    EXPECT_GT(marks[i + 1], from + kRate / 2) << "too little was heard in stretch " << i;
    return framecode::TPcm{pcm.data() + from * kChannels, marks[i + 1] - from, kChannels, kRate};
  };
  for (int channel = 0; channel < kChannels; channel++) {
    SCOPED_TRACE(channel);
    const double full = framecode::ToneLevel(stretchOf(0), channel);
    EXPECT_NEAR(full, framecode::kToneAmplitude / std::sqrt(2.0), 0.02);
    EXPECT_NEAR(framecode::ToneLevel(stretchOf(1), channel) / full, 0.5, 0.03) << "volume 50";
    EXPECT_NEAR(framecode::ToneLevel(stretchOf(3), channel) / full, 0.5, 0.03) << "unmuted";
  }
  const framecode::TPcm muted = stretchOf(2);
  size_t loud = 0;
  for (size_t i = 0; i < muted.Frames * kChannels; i++) loud += muted.Samples[i] != 0.0f;
  EXPECT_EQ(loud, 0u) << "samples heard while muted";
}

}  // namespace
