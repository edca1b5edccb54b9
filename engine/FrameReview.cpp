// IFrameReview on the engine's player; see FrameReview.h.
#include "engine/FrameReview.h"

#include "engine/MMEngine.h"
#include "player/ROZorada.h"

// Passes frame-exact requests to the engine's player, while identity and reference counting go to
// the engine, so a reference to this interface counts as one to the whole engine. The player
// exists only between the engine's Create and Shutdown, so the methods that use it directly check
// it first.
rtl::HRESULT TFrameReview::QueryInterface(const rtl::TGUID& iid, void** obj) {
  return FEngine.QueryInterface(iid, obj);
}
int32_t TFrameReview::_AddRef() { return FEngine._AddRef(); }
int32_t TFrameReview::_Release() { return FEngine._Release(); }

int64_t TFrameReview::GetExactPosition() {
  return FEngine.FPlayer ? FEngine.FPlayer->ExactPosition() : -1;
}

int64_t TFrameReview::GetPictureNumber() {
  return FEngine.FPlayer ? FEngine.FPlayer->PictureNumber() : -1;
}

rtl::HRESULT TFrameReview::SeekExact(int64_t microseconds) {
  if (!FEngine.FPlayer || !FEngine.FPlayer->State() || FEngine.FMovieFileName.empty())
    return rtl::E_FAIL;
  // Negative times are raised to 0, so -5 seeks to the start.
  FEngine.FPlayer->SeekExact(microseconds < 0 ? 0 : microseconds);
  return rtl::S_OK;
}

rtl::HRESULT TFrameReview::StepFrame(bool forward) {
  if (!FEngine.FPlayer || !FEngine.FPlayer->State() || FEngine.FMovieFileName.empty())
    return rtl::E_FAIL;
  if (!FEngine.FPlayer->IsPaused()) FEngine.Pause();
  return FEngine.FPlayer->StepFrame(forward) ? rtl::S_OK : rtl::E_FAIL;
}

// The position is that of the very picture saved: read after the snapshot, the picture on
// screen may already be the next one when the movie plays.
void TFrameReview::GetExactSnapshot(rtl::TBitmap*& bitmap, int64_t& microseconds) {
  FEngine.TakeSnapshot(bitmap, microseconds, true);
  if (!bitmap || GetExactPosition() < 0) microseconds = -1;  // no picture has been shown
}

void TFrameReview::GetLastErrorText(std::string& text) { text = FEngine.LastErrorText(); }

// The player's own end mark: set as it posts psEnd, cleared by the seek or step that shows
// another picture, so the answer never lags behind a notification still on its way.
bool TFrameReview::IsAtEnd() { return FEngine.FPlayer && FEngine.FPlayer->EndReported(); }

int64_t TFrameReview::GetDuration() {
  if (!FEngine.FPlayer || FEngine.FMovieFileName.empty()) return -1;
  return FEngine.FPlayer->InputDuration();
}
