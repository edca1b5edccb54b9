// IFrameReview: frame-accurate review of the movie the engine shows, an interface of its own on
// the engine object (the host obtains it by QueryInterface on IMultimediaEngine; a host that
// never asks for it sees the engine exactly as before), and the text of the engine's latest
// failure. TFrameReview implements it for TMMEngine and lives inside it: its QueryInterface,
// _AddRef and _Release are the engine's.
// Host's main thread, as every engine call.
//
// Slot order (fixed; a new operation is only ever added at the end): 0 QueryInterface, 1 _AddRef,
// 2 _Release, 3 GetExactPosition, 4 GetPictureNumber, 5 SeekExact, 6 StepFrame,
// 7 GetExactSnapshot, 8 GetLastErrorText, 9 IsAtEnd, 10 GetDuration.
#pragma once

#include <cstdint>
#include <string>

#include "rtl/Interfaces.h"

namespace rtl {
class TBitmap;
}
class TMMEngine;

struct IFrameReview : rtl::IInterface {
  static constexpr rtl::TGUID IID = rtl::TGUID::Parse("{FBBCBBAA-8A46-49A1-934A-3B8BDAD6F5BA}");
  // The picture on screen: its position in microseconds from the movie's start and its number
  // (0 for the first picture, whatever its time); -1 for both while no picture is shown. The
  // number is exact where the container indexes every picture (AVI, MP4, MOV: variable frame
  // rates and dropped frames included) and at a constant frame rate; elsewhere (a variable rate
  // in MPEG-TS, Matroska, WebM or ASF) it is the time since the first picture in nominal frame
  // durations, an estimate.
  virtual int64_t GetExactPosition() = 0;
  virtual int64_t GetPictureNumber() = 0;
  // Shows exactly the picture whose time span holds microseconds: the last picture whose time is
  // at or before it (the first picture for a time before it, the last one for a time past the
  // end); paused, it returns once the picture is on screen. E_FAIL without a movie.
  virtual rtl::HRESULT SeekExact(int64_t microseconds) = 0;
  // Pauses, then shows the next (forward) or previous picture. E_FAIL without a movie or when
  // there is no such picture.
  virtual rtl::HRESULT StepFrame(bool forward) = 0;
  // The picture on screen in the shape it is shown in, its width scaled by its sample aspect
  // ratio (valid until the next snapshot; nil without a movie), and its exact position (-1
  // without a picture).
  virtual void GetExactSnapshot(rtl::TBitmap*& bitmap, int64_t& microseconds) = 0;
  // Read-only: why the latest LoadMovie answered 0x8004F006 ("<file>: Invalid data found when
  // processing input (moov atom not found)", "FFmpeg libraries not loaded.", ...), or why the
  // playback it started stopped on a failure (the window gone). Empty after a LoadMovie that
  // succeeded and has met no failure since. A missing file (0x8004F007) tries no open and
  // leaves the text as it was. Before Create (no player) the text says the engine is not set up.
  // The same text is logged through the host's logger at level 2 when LoadMovie fails.
  virtual void GetLastErrorText(std::string& text) = 0;
  // True once the movie has played to its end (its last picture and sound are out, the picture
  // stays on screen) until a seek or a step shows another picture or another movie is loaded;
  // playing on at the end keeps it. False without a movie.
  virtual bool IsAtEnd() = 0;
  // The loaded movie's length in microseconds, as the player read it when it opened the file
  // (so a host needs no other library, which may take long over a damaged file, to show it);
  // -1 without a movie or when the file does not say.
  virtual int64_t GetDuration() = 0;
};

class TFrameReview final : public IFrameReview {
 public:
  explicit TFrameReview(TMMEngine& engine) : FEngine(engine) {}

  rtl::HRESULT QueryInterface(const rtl::TGUID& iid, void** obj) override;
  int32_t _AddRef() override;
  int32_t _Release() override;
  int64_t GetExactPosition() override;
  int64_t GetPictureNumber() override;
  rtl::HRESULT SeekExact(int64_t microseconds) override;
  rtl::HRESULT StepFrame(bool forward) override;
  void GetExactSnapshot(rtl::TBitmap*& bitmap, int64_t& microseconds) override;
  void GetLastErrorText(std::string& text) override;
  bool IsAtEnd() override;
  int64_t GetDuration() override;

 private:
  TMMEngine& FEngine;
};
