// TMMEngine: see MMEngine.h.
#include "engine/MMEngine.h"

#include "player/ROZorada.h"
#include "rtl/Bitmap.h"
#include "rtl/Forms.h"
#include "rtl/SysUtils.h"
#include "support/Logging.h"
#include "support/MovieInfoProvider.h"
#include "support/MulticastEvent.h"

namespace {

// Maps the host's calls onto one player object that exists between Create and Shutdown. Create
// must come first: it makes the player, gives it the stored filters and loads its libraries.
// SetWindow and LoadMovie then supply what the open needs, and playback calls pass through. The
// player reports back through OnPlayerPosition, which keeps the position in whole seconds. Without
// a player, the calls do nothing or answer a default or an error code.
constexpr const char* kEngineName = "FF";
constexpr const char* kEngineType = "FF";
constexpr int64_t kMicrosecondsPerSecond = 1000000;
constexpr bool kWaitForStop = true;
constexpr bool kOpenPaused = true;
constexpr const char* kNotSetUpText = "The engine is not set up (Create has not run).";

}  // namespace

TMMEngine::TMMEngine(TAVLibSystem system) : FAVLibSystem(std::move(system)) {}

// Covers a last reference released without Shutdown; after a Shutdown it does nothing.
TMMEngine::~TMMEngine() { Shutdown(); }

void TMMEngine::Create() {
  if (FInitialized) return;
  FMovieFileName.clear();
  FFullScreenState = false;
  FEvents = rtl::IPtr<TMulticastEvent>(new TMulticastEvent);
  FMovieInfo = std::make_unique<TMovieInfoProvider>();  // raises when MediaInfo cannot load
  FPlayer = std::make_unique<TROZorada>();
  FPlayer->OnPosition = [this](TCustomPlayer* sender, int64_t position) {
    OnPlayerPosition(sender, position);
  };
  FPlayer->SetVideoFilters(VideoFilterString());
  LogMessage("TMMEngine.Create:[" + FPlayer->VideoFilters() + "]", kLogLevelTrace);
  FLibraryError.clear();
  if (!LoadAVLib(*this)) {
    // Copied because LoadMovie blanks the player's own error text before each open. The set-up
    // still completes, so the failure reaches the host through LoadMovie.
    FLibraryError = FPlayer->LastError();
    LogMessage("VIDEO NOT LOADED: " + FMovieFileName, kLogLevelFailure);
  }
  // Set last: if a step above raises, a later Create runs the whole set-up again.
  FInitialized = true;
}

void TMMEngine::Shutdown() {
  if (!FInitialized) return;
  FMovieInfo.reset();
  FPlayer.reset();  // stops playback and waits for the player's threads
  FEvents = nullptr;
  FInitialized = false;
}

void TMMEngine::GetEngineName(std::string& name) { name = kEngineName; }

void TMMEngine::GetEngineType(std::string& type) { type = kEngineType; }

// Only stores the handle; the player receives it at the next LoadMovie, so set the window before
// loading.
void TMMEngine::SetWindow(rtl::TWinControl* control) {
  FWindowHandle = control ? control->Handle() : 0;
}

double TMMEngine::GetSpeed() { return FPlayer ? FPlayer->PlaybackSpeed() : 1.0; }

void TMMEngine::SetSpeed(double speed) {
  if (!FPlayer) return;
  FPlayer->SetSyncType(scExternal);
  FPlayer->SetPlaybackSpeed(speed);
}

rtl::TObject* TMMEngine::GetEvents() { return FEvents.get(); }

rtl::HRESULT TMMEngine::LoadMovie(const std::string& fileName) {
  // Returns before any state changes, so the previous movie's name and position stay. Pipe names
  // skip the existence test.
  if (!rtl::IsPipeName(fileName) && !rtl::FileExists(fileName)) return kMovieFileMissing;
  FMovieFileName = fileName;
  FPosition = 0;  // the previous movie's position is no position of this one
  LogMessage(
      "TMMEngine.LoadMovie [" + fileName + "] screenhandle: " + std::to_string(FWindowHandle),
      kLogLevelTrace);
  if (FPlayer) {
    FPlayer->SetLastError("");  // an earlier movie's failure is not this one's
    // Raised just around the open, where a Stop can re-enter and read it.
    FLoading = true;
    FLoadCancelled = false;
    const bool opened = FPlayer->Open(rtl::FileNameToWide(fileName), FWindowHandle, kOpenPaused);
    FLoading = false;
    if (opened) return rtl::S_OK;
    // The host gets the same code as for a failure, but the log entry stays at trace level.
    if (FLoadCancelled) {
      LogMessage("TMMEngine.LoadMovie [" + fileName + "] cancelled by Stop", kLogLevelTrace);
      return kMovieOpenFailed;
    }
  }
  // The host hears why, not only that, the movie could not be opened.
  LogMessage("TMMEngine.LoadMovie [" + fileName + "] failed: " + LastErrorText(), kLogLevelFailure);
  return kMovieOpenFailed;
}

// With player text "A" and library error "B" the answer is "A (B)"; an empty player text stays
// empty whatever the library error.
std::string TMMEngine::LastErrorText() const {
  if (!FPlayer) return kNotSetUpText;
  std::string text = FPlayer->LastError();
  // The open says only that the libraries are missing; the load said which one and why.
  if (!text.empty() && !FLibraryError.empty()) text += " (" + FLibraryError + ")";
  return text;
}

rtl::HRESULT TMMEngine::Play() {
  if (!FMovieFileName.empty() && FPlayer) {
    FPlayer->Resume();
    return rtl::S_OK;
  }
  if (FPlayer) FPlayer->Stop(kWaitForStop);
  return kNothingToPlay;
}

void TMMEngine::Pause() {
  if (FPlayer) FPlayer->Pause();
}

void TMMEngine::Stop() {
  if (!FPlayer) return;
  // Outside a load this writes false and the stop below waits; during one it marks the
  // cancellation and does not wait.
  FLoadCancelled = FLoading;
  FPlayer->Stop(kWaitForStop && !FLoading);
}

void TMMEngine::SetStartPosition(int64_t microseconds) {
  if (FPlayer) FPlayer->SetStartTime(microseconds);
}

void TMMEngine::GetSnapshot(rtl::TBitmap*& bitmap) {
  int64_t position = -1;  // the snapshot's own position is not this call's concern
  TakeSnapshot(bitmap, position, false);
}

// Both outputs are set before the player test, so a caller without a player gets nil and -1.
// Playback resumes only if it was running before.
void TMMEngine::TakeSnapshot(rtl::TBitmap*& bitmap, int64_t& position, bool displayShape) {
  bitmap = nullptr;
  position = -1;
  if (!FPlayer) return;
  const bool wasPaused = FPlayer->IsPaused();
  Pause();
  bitmap = displayShape ? FPlayer->GetDisplaySnapshot(&position) : FPlayer->GetSnapshot(&position);
  if (!wasPaused) Play();
}

bool TMMEngine::ToggleFullScreen() {
  FFullScreenState = !FFullScreenState;
  if (FPlayer) FPlayer->SetFullScreen(FFullScreenState);
  return FFullScreenState;
}

bool TMMEngine::GetFullScreen() { return FPlayer ? FPlayer->FullScreen() : FFullScreenState; }

// Each pointer is cast to its interface before becoming void*, since the receiver reads it back as
// exactly that type.
rtl::HRESULT TMMEngine::GetInterface(const rtl::TGUID& iid, void** obj) {
  return rtl::LookupInterface(
      iid, obj,
      {KVX_INTERFACE_ENTRY(IMultimediaEngine),
       rtl::TInterfaceEntry{IFrameReview::IID,
                            static_cast<void*>(static_cast<IFrameReview*>(&FFrameReview))},
       rtl::TInterfaceEntry{IPlaybackVolume::IID,
                            static_cast<void*>(static_cast<IPlaybackVolume*>(&FPlaybackVolume))}});
}

void TMMEngine::OnPlayerPosition(TCustomPlayer* /*sender*/, int64_t position) {
  // For example, 2999999 gives 2.
  FPosition = position / kMicrosecondsPerSecond;
}
