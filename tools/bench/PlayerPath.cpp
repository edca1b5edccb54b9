// The component and engine paths of kvx-bench; see PlayerPath.h.
#include "tools/bench/PlayerPath.h"

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <system_error>

#include "engine/FrameReview.h"
#include "engine/MMEngine.h"
#include "player/ROZorada.h"
#include "rtl/Exception.h"
#include "rtl/Forms.h"
#include "rtl/SysUtils.h"
#include "rtl/Thread.h"
#include "support/ConfigManager.h"
#include "tools/bench/BenchClips.h"

int64_t TPlayerPath::RingBudget() { return Player().PictureRingBytes(); }

namespace {

int64_t Microseconds(double seconds) { return std::llround(seconds * 1e6); }

class TComponentPath : public TPlayerPath {
 public:
  explicit TComponentPath(TROZorada& player) : FPlayer(player) {}

  const char* Name() const override { return "component"; }
  TROZorada& Player() override { return FPlayer; }

  void SetSpeed(double speed) override { FPlayer.SetPlaybackSpeed(speed); }

  // Sound on the dummy driver, tempo by SoundTouch, handlers direct, the output the size of the
  // window (an open takes the window's size into ScreenWidth and ScreenHeight when they are 0,
  // and keeps it for the next open).
  bool Open(const TBenchClip& clip, uintptr_t window, bool paused, std::string* error) override {
    FPlayer.SetScreenWidth(0);
    FPlayer.SetScreenHeight(0);
    FPlayer.SetAudioDriver(adDummy);
    FPlayer.SetUseSoundTouch(true);
    FPlayer.SetTriggerEventInMainThread(false);
    FPlayer.SetAccurateSeek(false);
    if (FPlayer.Open(rtl::FileNameToWide(clip.File), window, paused)) return true;
    *error = "Open(" + clip.File + "): " + FPlayer.LastError();
    return false;
  }

  void Seek(double seconds, bool exact) override {
    // Read when the read thread takes the seek: it stays set until the next open.
    FPlayer.SetAccurateSeek(exact);
    FPlayer.Seek(Microseconds(seconds), 0, false);
  }

  void Stop() override { FPlayer.Stop(true); }

 private:
  TROZorada& FPlayer;
};

// A host window for the engine: the bench window's id.
class TBenchControl : public rtl::TWinControl {
 public:
  explicit TBenchControl(uintptr_t window) : rtl::TWinControl("BenchWindow"), FWindow(window) {}

 protected:
  uintptr_t CreateHandle() override { return FWindow; }

 private:
  const uintptr_t FWindow;
};

class TEnginePath : public TPlayerPath {
 public:
  explicit TEnginePath(const std::string& registryFolder) : FRegistryFolder(registryFolder) {}
  ~TEnginePath() override {
    if (FEngine) FEngine->Shutdown();
    FEngine = nullptr;
    FinalizeConfigManager();
    std::error_code ignored;
    std::filesystem::remove_all(FRegistryFolder, ignored);
  }

  bool SetUp(std::string* error) {
    InitializeConfigManager();
    FEngine = rtl::IPtr<TMMEngine>(new TMMEngine());
    try {
      FEngine->Create();  // raises when MediaInfo cannot be loaded
    } catch (const rtl::Exception& e) {
      *error = "the engine could not be set up: " + e.Message();
      return false;
    }
    if (!FEngine->FPlayer || !FEngine->FLibraryError.empty()) {
      *error = "the engine could not be set up: " + FEngine->LastErrorText();
      return false;
    }
    FEngine->FPlayer->SetAudioDriver(adDummy);
    FDefaultSync = FEngine->FPlayer->SyncType();
    return true;
  }

  const char* Name() const override { return "engine"; }
  TROZorada& Player() override { return *FEngine->FPlayer; }

  // The host asks for another speed only when it differs; the engine then keeps its clock
  // choice for the process. Back at 1x the bench gives the player its default clock again, so
  // that each measurement starts from the engine's defaults.
  void SetSpeed(double speed) override {
    if (speed == FEngine->GetSpeed()) return;
    FEngine->SetSpeed(speed);
    if (speed == 1.0) FEngine->FPlayer->SetSyncType(FDefaultSync);
  }

  bool Open(const TBenchClip& clip, uintptr_t window, bool paused, std::string* error) override {
    if (!FControl || FWindow != window) {
      FControl = std::make_unique<TBenchControl>(window);
      FWindow = window;
      FEngine->SetWindow(FControl.get());
    }
    if (FEngine->LoadMovie(clip.File) != rtl::S_OK) {
      *error = "LoadMovie(" + clip.File + "): " + FEngine->LastErrorText();
      return false;
    }
    if (!paused && FEngine->Play() != rtl::S_OK) {
      *error = "Play after LoadMovie(" + clip.File + ") failed";
      return false;
    }
    return true;
  }

  void Seek(double seconds, bool exact) override {
    if (exact)
      static_cast<IFrameReview*>(&FEngine->FFrameReview)->SeekExact(Microseconds(seconds));
    else
      FEngine->SetStartPosition(Microseconds(seconds));
  }

  void Stop() override { FEngine->Stop(); }
  void Pump() override { rtl::CheckSynchronize(); }

 private:
  const std::string FRegistryFolder;
  rtl::IPtr<TMMEngine> FEngine;
  std::unique_ptr<TBenchControl> FControl;
  uintptr_t FWindow = 0;
  TSyncClock FDefaultSync = scAudio;
};

}  // namespace

std::unique_ptr<TPlayerPath> MakeComponentPath(TROZorada& player) {
  return std::make_unique<TComponentPath>(player);
}

std::unique_ptr<TPlayerPath> MakeEnginePath(std::string* error) {
  // An empty settings store: every setting at its default, whatever this user stored.
  char folder[] = "/tmp/kvx-bench-registry-XXXXXX";
  if (!mkdtemp(folder)) {
    *error = "cannot make a folder for the engine's settings";
    return nullptr;
  }
  setenv("KVX_REGISTRY_DIR", folder, 1);
  auto path = std::make_unique<TEnginePath>(folder);
  if (!path->SetUp(error)) return nullptr;
  return path;
}
