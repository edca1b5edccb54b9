// The engine service called through IMultimediaEngine: set-up and its log lines, one player for
// two set-ups, a fresh one after Shutdown, the constant answers of the unnamed slots, result
// codes, positions in whole seconds, full screen, speed, and the operations that come before a
// set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/FrameReview.h"
#include "engine/MMEngine.h"
#include "player/ROZorada.h"
#include "rtl/Bitmap.h"
#include "rtl/Forms.h"
#include "rtl/Thread.h"
#include "support/MulticastEvent.h"
#include "tests/common/FileContents.h"
#include "tests/engine/EngineTestSupport.h"
#include "tools/framecode/FrameCode.h"

namespace {

class Engine : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    FEngine = rtl::IPtr<TMMEngine>(new TMMEngine(System(false, false, false)));
    FIntf = FEngine;
  }
  void TearDown() override {
    FIntf = nullptr;
    FEngine = nullptr;
    EngineTest::TearDown();
  }
  bool Logged(const std::string& line) const {
    return std::find(LogLines().begin(), LogLines().end(), line) != LogLines().end();
  }

  rtl::IPtr<TMMEngine> FEngine;
  rtl::IPtr<IMultimediaEngine> FIntf;  // every call goes through the interface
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
  FIntf->Create();
  ASSERT_TRUE(FEngine->FInitialized);
  TROZorada* player = FEngine->FPlayer.get();
  ASSERT_NE(player, nullptr);
  EXPECT_NE(FEngine->FMovieInfo, nullptr);
  EXPECT_NE(FEngine->FEvents, nullptr);
  EXPECT_EQ(player->VideoFilters(), VideoFilterString());
  EXPECT_TRUE(Logged("4 TMMEngine.Create:[" + VideoFilterString() + "]"));
  EXPECT_TRUE(Logged("5 TMMEngine.LoadAVLib cp4bb True"));
  EXPECT_FALSE(Logged("2 VIDEO NOT LOADED: "));

  ClearLog();
  FIntf->Create();
  EXPECT_EQ(FEngine->FPlayer.get(), player);  // one player
  EXPECT_TRUE(LogLines().empty());

  FIntf->Shutdown();
  EXPECT_FALSE(FEngine->FInitialized);
  EXPECT_EQ(FEngine->FPlayer, nullptr);
  EXPECT_EQ(FEngine->FMovieInfo, nullptr);
  EXPECT_EQ(FEngine->FEvents, nullptr);
  FIntf->Shutdown();  // a second shutdown has nothing to free
  FIntf->Create();
  EXPECT_TRUE(FEngine->FInitialized);
  EXPECT_NE(FEngine->FPlayer, nullptr);
}

TEST_F(Engine, LibrariesThatCannotLoadAreLoggedAndTheEngineStaysSetUp) {
  FEngine = rtl::IPtr<TMMEngine>(new TMMEngine(System(true, true, false)));
  FIntf = FEngine;
  FIntf->Create();
  EXPECT_TRUE(FEngine->FInitialized);
  EXPECT_TRUE(Logged("2 VIDEO NOT LOADED: "));
  const std::string clip = FScratch.Write("any.mp4", "content");
  EXPECT_EQ(FIntf->LoadMovie(clip), kMovieOpenFailed);
  EXPECT_EQ(FEngine->FPlayer->LastError(), "FFmpeg libraries not loaded.");
  // The host hears which library failed and why, not only that the libraries are missing.
  const std::string reason = FEngine->LastErrorText();
  EXPECT_EQ(reason.rfind("FFmpeg libraries not loaded. (Load library " + FEngine->FAVLibPath, 0),
            0u)
      << reason;
}

TEST_F(Engine, ConstantSlotsNamesEventsAndWindowAnswerAsAgreed) {
  FIntf->Create();
  std::string text;
  FIntf->GetEngineName(text);
  EXPECT_EQ(text, "FF");
  text.clear();
  FIntf->GetEngineType(text);
  EXPECT_EQ(text, "FF");
  FIntf->Slot7();
  FIntf->Slot8();
  FIntf->Slot9(123456789012345);
  FIntf->Slot10();
  FIntf->Slot11();
  EXPECT_EQ(FIntf->Slot14(), 0.0f);
  FIntf->Slot15(1.5f);
  EXPECT_EQ(FIntf->Slot17(), 0);
  FIntf->Slot24(7);
  FIntf->Slot26();
  FIntf->Slot27();
  FIntf->Slot30();
  EXPECT_TRUE(FIntf->Slot32());
  EXPECT_EQ(FIntf->Slot33(), 0);
  EXPECT_EQ(FIntf->GetEvents(), static_cast<rtl::TObject*>(FEngine->FEvents.get()));
  EXPECT_EQ(FEngine->FEvents->RefCount(), 1);  // handed out without a counted reference

  TFakeWindow window;
  FIntf->SetWindow(&window);
  FIntf->SetWindow(&window);
  EXPECT_EQ(FEngine->FWindowHandle, 4242u);
  EXPECT_EQ(window.created, 1);
}

TEST_F(Engine, ReferenceCountingIsReal) {
  TMMEngine* raw = FEngine.get();
  FIntf = nullptr;
  EXPECT_EQ(raw->RefCount(), 1);
  {
    rtl::IPtr<IMultimediaEngine> another =
        rtl::Query<IMultimediaEngine>(static_cast<IMultimediaEngine*>(raw));
    ASSERT_TRUE(another);
    EXPECT_EQ(raw->RefCount(), 2);
  }
  EXPECT_EQ(raw->RefCount(), 1);
}

TEST_F(Engine, ResultCodesOfTheMovieOperations) {
  FIntf->Create();
  ClearLog();
  const std::string missing = FScratch.File("missing.mp4");
  EXPECT_EQ(FIntf->LoadMovie(missing), kMovieFileMissing);
  EXPECT_EQ(FIntf->LoadMovie(FScratch.SubFolder("a-folder")), kMovieFileMissing);
  EXPECT_TRUE(LogLines().empty());  // nothing is logged for a missing file
  EXPECT_TRUE(FEngine->FMovieFileName.empty());
  EXPECT_EQ(FIntf->Play(), kNothingToPlay);

  const std::string damaged = FScratch.Write("damaged.mp4", std::string(4096, 'x'));
  EXPECT_EQ(FIntf->LoadMovie(damaged), kMovieOpenFailed);
  EXPECT_EQ(FEngine->FMovieFileName, damaged);
  EXPECT_TRUE(Logged("4 TMMEngine.LoadMovie [" + damaged + "] screenhandle: 0"));
}

// Why a movie could not be opened reaches the host: logged at level 2 and answered by the
// frame-review interface, until the next movie that opens; a missing file tries no open.
TEST_F(Engine, TheReasonOfAFailedOpenIsLoggedAndAnswered) {
  rtl::IPtr<IFrameReview> review = rtl::Query<IFrameReview>(FIntf.get());
  ASSERT_TRUE(review);
  std::string text;
  review->GetLastErrorText(text);
  EXPECT_EQ(text, "The engine is not set up (Create has not run).");
  FIntf->Create();
  FEngine->FPlayer->SetAudioDriver(adDummy);
  FEngine->FPlayer->SetDisableDisplay(true);
  review->GetLastErrorText(text);
  EXPECT_EQ(text, "");
  ClearLog();
  const std::string damaged = FScratch.Write("damaged.mp4", std::string(4096, 'x'));
  const std::string reason =
      damaged + ": Invalid data found when processing input (moov atom not found)";
  EXPECT_EQ(FIntf->LoadMovie(damaged), kMovieOpenFailed);
  review->GetLastErrorText(text);
  EXPECT_EQ(text, reason);
  EXPECT_TRUE(Logged("2 TMMEngine.LoadMovie [" + damaged + "] failed: " + reason));
  EXPECT_EQ(FIntf->LoadMovie(FScratch.File("missing.mp4")), kMovieFileMissing);
  review->GetLastErrorText(text);
  EXPECT_EQ(text, reason) << "a missing file changes nothing";
  ASSERT_EQ(FIntf->LoadMovie(std::string(KVX_MEDIA_DIR) + "/h264_aac.mp4"), rtl::S_OK);
  review->GetLastErrorText(text);
  EXPECT_EQ(text, "") << "the movie that opened has no failure";
}

TEST_F(Engine, PositionsAreWholeSecondsTruncatedTowardZero) {
  FIntf->Create();
  EXPECT_EQ(FIntf->GetPosition(), 0);
  const struct {
    int64_t microseconds;
    int64_t seconds;
  } cases[] = {{1999999, 1}, {-1500000, -1}, {999999, 0},
               {-999999, 0}, {2000000, 2},   {3600000000, 3600}};
  for (const auto& c : cases) {
    ASSERT_TRUE(FEngine->FPlayer->OnPosition);
    FEngine->FPlayer->OnPosition(FEngine->FPlayer.get(), c.microseconds);
    EXPECT_EQ(FIntf->GetPosition(), c.seconds) << c.microseconds;
  }
}

TEST_F(Engine, FullScreenTogglesAndSpeedSwitchesToTheExternalClock) {
  FIntf->Create();
  EXPECT_FALSE(FIntf->GetFullScreen());
  EXPECT_TRUE(FIntf->ToggleFullScreen());
  EXPECT_TRUE(FIntf->GetFullScreen());
  EXPECT_TRUE(FEngine->FPlayer->FullScreen());
  EXPECT_FALSE(FIntf->ToggleFullScreen());
  EXPECT_FALSE(FIntf->GetFullScreen());

  EXPECT_EQ(FIntf->GetSpeed(), 1.0);
  FIntf->SetSpeed(2.0);
  EXPECT_EQ(FIntf->GetSpeed(), 2.0);
  EXPECT_EQ(FEngine->FPlayer->SyncType(), scExternal);
}

TEST_F(Engine, OperationsBeforeTheSetUpAnswerWithoutAPlayer) {
  const std::string clip = FScratch.Write("clip.mp4", "content");
  EXPECT_EQ(FIntf->LoadMovie(clip), kMovieOpenFailed);
  EXPECT_EQ(FIntf->Play(), kNothingToPlay);
  FIntf->Pause();
  FIntf->Stop();
  FIntf->SetStartPosition(5000000);
  FIntf->SetSpeed(2.0);
  EXPECT_EQ(FIntf->GetSpeed(), 1.0);
  rtl::TBitmap* bitmap = reinterpret_cast<rtl::TBitmap*>(1);
  FIntf->GetSnapshot(bitmap);
  EXPECT_EQ(bitmap, nullptr);
  EXPECT_TRUE(FIntf->ToggleFullScreen());
  EXPECT_TRUE(FIntf->GetFullScreen());
  EXPECT_EQ(FIntf->GetPosition(), 0);
}

// A real movie opened without a window, its sound going to SDL's dummy device: loading stands
// paused, a snapshot while playing keeps playing and one while paused stays paused.
TEST_F(Engine, SnapshotKeepsThePlayStateAndLoadingStandsPaused) {
  FIntf->Create();
  FEngine->FPlayer->SetDisableDisplay(true);
  FEngine->FPlayer->SetAudioDriver(adDummy);
  ASSERT_EQ(FIntf->LoadMovie(std::string(KVX_MEDIA_DIR) + "/h264_aac.mp4"), rtl::S_OK)
      << FEngine->FPlayer->LastError();
  EXPECT_TRUE(FEngine->FPlayer->IsPaused());
  EXPECT_EQ(FIntf->GetPosition(), 0);
  ASSERT_EQ(FIntf->Play(), rtl::S_OK);
  EXPECT_FALSE(FEngine->FPlayer->IsPaused());
  rtl::TBitmap* bitmap = nullptr;
  FIntf->GetSnapshot(bitmap);
  EXPECT_NE(bitmap, nullptr);
  EXPECT_FALSE(FEngine->FPlayer->IsPaused());
  FIntf->Pause();
  FIntf->GetSnapshot(bitmap);
  EXPECT_TRUE(FEngine->FPlayer->IsPaused());
  FIntf->Stop();
  EXPECT_TRUE(FEngine->FPlayer->IsPaused());  // nothing open
}

// Frame review through its own interface on the engine (an X server is needed, as for every
// picture shown): exact seeks and steps land on the picture asked for, the snapshot carries its
// position, the movie's length is the open file's, and the interface leads back to the engine
// object.
TEST_F(Engine, FrameReviewSeeksAndStepsToExactPictures) {
  FIntf->Create();  // no window given: SDL shows the pictures in one of its own
  FEngine->FPlayer->SetAudioDriver(adDummy);
  rtl::IPtr<IFrameReview> review = rtl::Query<IFrameReview>(FIntf.get());
  ASSERT_TRUE(review);
  EXPECT_EQ(rtl::Query<IMultimediaEngine>(review.get()).get(), FIntf.get());
  EXPECT_EQ(review->SeekExact(0), rtl::E_FAIL) << "no movie";
  EXPECT_EQ(review->StepFrame(true), rtl::E_FAIL);
  EXPECT_EQ(review->GetDuration(), -1) << "no movie";
  // 25 pictures a second, a keyframe every 12, three B-frames between references.
  ASSERT_EQ(FIntf->LoadMovie(std::string(KVX_MEDIA_DIR) + "/h264_bframes.mp4"), rtl::S_OK)
      << FEngine->FPlayer->LastError();
  EXPECT_NEAR(static_cast<double>(review->GetDuration()), 3000000, 40000) << "75 pictures";
  const auto expectOn = [&](int64_t picture, const char* what) {
    rtl::TBitmap* bitmap = nullptr;
    int64_t position = -2;
    review->GetExactSnapshot(bitmap, position);
    ASSERT_NE(bitmap, nullptr) << what;
    const framecode::TReading reading = framecode::ReadFrameCode(
        bitmap->Bits(), bitmap->Width(), bitmap->Height(), bitmap->BytesPerLine(), true);
    EXPECT_EQ(reading.Frame, picture) << what << ": " << reading.Reason;
    EXPECT_EQ(position, picture * 40000) << what;
    EXPECT_EQ(review->GetExactPosition(), position) << what;
    EXPECT_EQ(review->GetPictureNumber(), picture) << what;
    EXPECT_TRUE(FEngine->FPlayer->IsPaused()) << what;
  };
  ASSERT_EQ(review->SeekExact(30 * 40000 + 39999), rtl::S_OK);
  expectOn(30, "seek");
  ASSERT_EQ(review->StepFrame(false), rtl::S_OK);
  expectOn(29, "back across nothing");
  ASSERT_EQ(review->SeekExact(24 * 40000), rtl::S_OK);
  expectOn(24, "a keyframe");
  ASSERT_EQ(review->StepFrame(false), rtl::S_OK);
  expectOn(23, "back across the keyframe");
  ASSERT_EQ(FIntf->Play(), rtl::S_OK);
  ASSERT_EQ(review->StepFrame(true), rtl::S_OK) << "a step pauses first";
  EXPECT_TRUE(FEngine->FPlayer->IsPaused());
  FIntf->Stop();
  EXPECT_EQ(review->StepFrame(true), rtl::E_FAIL) << "nothing open";
  EXPECT_EQ(review->GetDuration(), -1) << "nothing open";
}

// The end of the movie through frame review: not before the last picture and sound are out,
// kept while the last picture stays on screen (also when asked to play on), gone after a step
// back, a seek or another load, and back when the movie plays to its end again.
TEST_F(Engine, TheEndIsAnsweredUntilAnotherPictureIsShown) {
  FIntf->Create();  // no window given: SDL shows the pictures in one of its own
  FEngine->FPlayer->SetAudioDriver(adDummy);
  rtl::IPtr<IFrameReview> review = rtl::Query<IFrameReview>(FIntf.get());
  ASSERT_TRUE(review);
  EXPECT_FALSE(review->IsAtEnd()) << "no movie";
  const std::string movie = std::string(KVX_MEDIA_DIR) + "/h264_bframes.mp4";  // 75 pictures
  ASSERT_EQ(FIntf->LoadMovie(movie), rtl::S_OK) << FEngine->FPlayer->LastError();
  const auto playToTheEnd = [&](const char* what) {
    ASSERT_EQ(FIntf->Play(), rtl::S_OK) << what;
    for (int waited = 0; waited < 10000 && !review->IsAtEnd(); waited += 10)
      rtl::CheckSynchronize(10);
    ASSERT_TRUE(review->IsAtEnd()) << what;
    EXPECT_EQ(review->GetPictureNumber(), 74) << what;
  };
  ASSERT_EQ(review->SeekExact(2500000), rtl::S_OK);
  EXPECT_FALSE(review->IsAtEnd()) << "paused before the end";
  ASSERT_NO_FATAL_FAILURE(playToTheEnd("from 2.5 s"));
  ASSERT_EQ(FIntf->Play(), rtl::S_OK);
  rtl::CheckSynchronize(200);
  EXPECT_TRUE(review->IsAtEnd()) << "playing on at the end stays there";
  EXPECT_EQ(review->GetPictureNumber(), 74);
  ASSERT_EQ(review->StepFrame(false), rtl::S_OK);
  EXPECT_EQ(review->GetPictureNumber(), 73);
  EXPECT_FALSE(review->IsAtEnd()) << "a step back";
  ASSERT_NO_FATAL_FAILURE(playToTheEnd("after the step back"));
  ASSERT_EQ(review->SeekExact(2600000), rtl::S_OK);
  EXPECT_FALSE(review->IsAtEnd()) << "a seek back";
  ASSERT_NO_FATAL_FAILURE(playToTheEnd("after the seek"));
  ASSERT_EQ(FIntf->LoadMovie(movie), rtl::S_OK);
  EXPECT_FALSE(review->IsAtEnd()) << "another load";
  FIntf->Stop();
  EXPECT_FALSE(review->IsAtEnd()) << "nothing open";
}

}  // namespace
