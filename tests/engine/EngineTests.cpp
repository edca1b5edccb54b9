// The engine service called through IMultimediaEngine: set-up and its log lines, one player for
// two set-ups, a fresh one after Shutdown, the constant answers of the unnamed slots, result
// codes, positions in whole seconds, full screen, speed, and the operations that come before a
// set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/MMEngine.h"
#include "player/ROZorada.h"
#include "rtl/Bitmap.h"
#include "rtl/Forms.h"
#include "support/MulticastEvent.h"
#include "tests/common/FileContents.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

class Engine : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine_ = rtl::IPtr<TMMEngine>(new TMMEngine(System(false, false, false)));
    intf_ = engine_;
  }
  void TearDown() override {
    intf_ = nullptr;
    engine_ = nullptr;
    EngineTest::TearDown();
  }
  bool Logged(const std::string& line) const {
    return std::find(LogLines().begin(), LogLines().end(), line) != LogLines().end();
  }

  rtl::IPtr<TMMEngine> engine_;
  rtl::IPtr<IMultimediaEngine> intf_;  // every call goes through the interface
};

// A window control that makes its window on the first ask.
class TFakeWindow : public rtl::TWinControl {
 public:
  TFakeWindow() : rtl::TWinControl("window") {}
  int created = 0;

 protected:
  uintptr_t CreateHandle() override {
    ++created;
    return 4242;
  }
};

TEST_F(Engine, CreateSetsUpOnePlayerLogsTheChainAndIsIdempotent) {
  intf_->Create();
  ASSERT_TRUE(engine_->FInitialized);
  TROZorada* player = engine_->FPlayer.get();
  ASSERT_NE(player, nullptr);
  EXPECT_NE(engine_->FMovieInfo, nullptr);
  EXPECT_NE(engine_->FEvents, nullptr);
  EXPECT_EQ(player->VideoFilters(), VideoFilterString());
  EXPECT_TRUE(Logged("4 TMMEngine.Create:[" + VideoFilterString() + "]"));
  EXPECT_TRUE(Logged("4 TMMEngine.LoadAVLib cp4bb True"));
  EXPECT_FALSE(Logged("2 VIDEO NOT LOADED: "));

  ClearLog();
  intf_->Create();
  EXPECT_EQ(engine_->FPlayer.get(), player);  // one player
  EXPECT_TRUE(LogLines().empty());

  intf_->Shutdown();
  EXPECT_FALSE(engine_->FInitialized);
  EXPECT_EQ(engine_->FPlayer, nullptr);
  EXPECT_EQ(engine_->FMovieInfo, nullptr);
  EXPECT_EQ(engine_->FEvents, nullptr);
  intf_->Shutdown();  // a second shutdown has nothing to free
  intf_->Create();
  EXPECT_TRUE(engine_->FInitialized);
  EXPECT_NE(engine_->FPlayer, nullptr);
}

TEST_F(Engine, LibrariesThatCannotLoadAreLoggedAndTheEngineStaysSetUp) {
  engine_ = rtl::IPtr<TMMEngine>(new TMMEngine(System(true, true, false)));
  intf_ = engine_;
  intf_->Create();
  EXPECT_TRUE(engine_->FInitialized);
  EXPECT_TRUE(Logged("2 VIDEO NOT LOADED: "));
  const std::string clip = scratch_.Write("any.mp4", "content");
  EXPECT_EQ(intf_->LoadMovie(clip), kMovieOpenFailed);
  EXPECT_EQ(engine_->FPlayer->LastError(), "FFmpeg libraries not loaded.");
}

TEST_F(Engine, ConstantSlotsNamesEventsAndWindowAnswerAsAgreed) {
  intf_->Create();
  std::string text;
  intf_->GetEngineName(text);
  EXPECT_EQ(text, "FF");
  text.clear();
  intf_->GetEngineType(text);
  EXPECT_EQ(text, "FF");
  intf_->Slot7();
  intf_->Slot8();
  intf_->Slot9(123456789012345);
  intf_->Slot10();
  intf_->Slot11();
  EXPECT_EQ(intf_->Slot14(), 0.0f);
  intf_->Slot15(1.5f);
  EXPECT_EQ(intf_->Slot17(), 0);
  intf_->Slot24(7);
  intf_->Slot26();
  intf_->Slot27();
  intf_->Slot30();
  EXPECT_TRUE(intf_->Slot32());
  EXPECT_EQ(intf_->Slot33(), 0);
  EXPECT_EQ(intf_->GetEvents(), static_cast<rtl::TObject*>(engine_->FEvents.get()));
  EXPECT_EQ(engine_->FEvents->RefCount(), 1);  // handed out without a counted reference

  TFakeWindow window;
  intf_->SetWindow(&window);
  intf_->SetWindow(&window);
  EXPECT_EQ(engine_->FWindowHandle, 4242u);
  EXPECT_EQ(window.created, 1);
}

TEST_F(Engine, ReferenceCountingIsReal) {
  TMMEngine* raw = engine_.get();
  intf_ = nullptr;
  EXPECT_EQ(raw->RefCount(), 1);
  {
    rtl::IPtr<IMultimediaEngine> another = rtl::Query<IMultimediaEngine>(static_cast<IMultimediaEngine*>(raw));
    ASSERT_TRUE(another);
    EXPECT_EQ(raw->RefCount(), 2);
  }
  EXPECT_EQ(raw->RefCount(), 1);
}

TEST_F(Engine, ResultCodesOfTheMovieOperations) {
  intf_->Create();
  ClearLog();
  const std::string missing = scratch_.File("missing.mp4");
  EXPECT_EQ(intf_->LoadMovie(missing), kMovieFileMissing);
  EXPECT_EQ(intf_->LoadMovie(scratch_.SubFolder("a-folder")), kMovieFileMissing);
  EXPECT_TRUE(LogLines().empty());  // nothing is logged for a missing file
  EXPECT_TRUE(engine_->FMovieFileName.empty());
  EXPECT_EQ(intf_->Play(), kNothingToPlay);

  const std::string damaged = scratch_.Write("damaged.mp4", std::string(4096, 'x'));
  EXPECT_EQ(intf_->LoadMovie(damaged), kMovieOpenFailed);
  EXPECT_EQ(engine_->FMovieFileName, damaged);
  EXPECT_TRUE(Logged("4 TMMEngine.LoadMovie [" + damaged + "] screenhandle: 0"));
}

TEST_F(Engine, PositionsAreWholeSecondsTruncatedTowardZero) {
  intf_->Create();
  EXPECT_EQ(intf_->GetPosition(), 0);
  const struct {
    int64_t microseconds;
    int64_t seconds;
  } cases[] = {{1999999, 1}, {-1500000, -1}, {999999, 0}, {-999999, 0}, {2000000, 2}, {3600000000, 3600}};
  for (const auto& c : cases) {
    ASSERT_TRUE(engine_->FPlayer->OnPosition);
    engine_->FPlayer->OnPosition(engine_->FPlayer.get(), c.microseconds);
    EXPECT_EQ(intf_->GetPosition(), c.seconds) << c.microseconds;
  }
}

TEST_F(Engine, FullScreenTogglesAndSpeedSwitchesToTheExternalClock) {
  intf_->Create();
  EXPECT_FALSE(intf_->GetFullScreen());
  EXPECT_TRUE(intf_->ToggleFullScreen());
  EXPECT_TRUE(intf_->GetFullScreen());
  EXPECT_TRUE(engine_->FPlayer->FullScreen());
  EXPECT_FALSE(intf_->ToggleFullScreen());
  EXPECT_FALSE(intf_->GetFullScreen());

  EXPECT_EQ(intf_->GetSpeed(), 1.0);
  intf_->SetSpeed(2.0);
  EXPECT_EQ(intf_->GetSpeed(), 2.0);
  EXPECT_EQ(engine_->FPlayer->SyncType(), scExternal);
}

TEST_F(Engine, OperationsBeforeTheSetUpAnswerWithoutAPlayer) {
  const std::string clip = scratch_.Write("clip.mp4", "content");
  EXPECT_EQ(intf_->LoadMovie(clip), kMovieOpenFailed);
  EXPECT_EQ(intf_->Play(), kNothingToPlay);
  intf_->Pause();
  intf_->Stop();
  intf_->SetStartPosition(5000000);
  intf_->SetSpeed(2.0);
  EXPECT_EQ(intf_->GetSpeed(), 1.0);
  rtl::TBitmap* bitmap = reinterpret_cast<rtl::TBitmap*>(1);
  intf_->GetSnapshot(bitmap);
  EXPECT_EQ(bitmap, nullptr);
  EXPECT_TRUE(intf_->ToggleFullScreen());
  EXPECT_TRUE(intf_->GetFullScreen());
  EXPECT_EQ(intf_->GetPosition(), 0);
}

// A real movie opened without a window, its sound going to SDL's dummy device: loading stands
// paused, a snapshot while playing keeps playing and one while paused stays paused.
TEST_F(Engine, SnapshotKeepsThePlayStateAndLoadingStandsPaused) {
  intf_->Create();
  engine_->FPlayer->SetDisableDisplay(true);
  engine_->FPlayer->SetAudioDriver(adDummy);
  ASSERT_EQ(intf_->LoadMovie(std::string(KVX_MEDIA_DIR) + "/h264_aac.mp4"), rtl::S_OK)
      << engine_->FPlayer->LastError();
  EXPECT_TRUE(engine_->FPlayer->IsPaused());
  EXPECT_EQ(intf_->GetPosition(), 0);
  ASSERT_EQ(intf_->Play(), rtl::S_OK);
  EXPECT_FALSE(engine_->FPlayer->IsPaused());
  rtl::TBitmap* bitmap = nullptr;
  intf_->GetSnapshot(bitmap);
  EXPECT_NE(bitmap, nullptr);
  EXPECT_FALSE(engine_->FPlayer->IsPaused());
  intf_->Pause();
  intf_->GetSnapshot(bitmap);
  EXPECT_TRUE(engine_->FPlayer->IsPaused());
  intf_->Stop();
  EXPECT_TRUE(engine_->FPlayer->IsPaused());  // nothing open
}

}  // namespace
