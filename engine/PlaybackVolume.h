// IPlaybackVolume: the loudness of the sound the engine plays, an interface of its own on the
// engine object (the host obtains it by QueryInterface on IMultimediaEngine, as IFrameReview;
// the engine's own slots have no volume). TPlaybackVolume implements it for TMMEngine and lives
// inside it: its QueryInterface, _AddRef and _Release are the engine's.
// Host's main thread, as every engine call; the player's audio thread takes a change at its
// next callback (a few tens of milliseconds later).
//
// Slot order (fixed; a new operation is only ever added at the end): 0 QueryInterface, 1 _AddRef,
// 2 _Release, 3 GetVolume, 4 SetVolume, 5 GetMuted, 6 SetMuted.
#pragma once

#include <cstdint>

#include "rtl/Interfaces.h"

class TMMEngine;

struct IPlaybackVolume : rtl::IInterface {
  static constexpr rtl::TGUID IID = rtl::TGUID::Parse("{E2606444-578A-4422-8A58-E32B2CB65008}");
  static constexpr int32_t kMaxVolume = 100;
  // 0 (silent) to kMaxVolume (the samples as decoded), linear in amplitude: 50 plays at half.
  // The setting belongs to the engine's player, so it holds across movies; before Create (no
  // player) it answers kMaxVolume and a change is ignored.
  virtual int32_t GetVolume() = 0;
  // Clamped to 0..kMaxVolume.
  virtual void SetVolume(int32_t volume) = 0;
  // Muting silences the sound and keeps the volume, which comes back unchanged on unmuting.
  // Before Create it answers false and a change is ignored.
  virtual bool GetMuted() = 0;
  virtual void SetMuted(bool muted) = 0;
};

class TPlaybackVolume final : public IPlaybackVolume {
 public:
  explicit TPlaybackVolume(TMMEngine& engine) : FEngine(engine) {}

  rtl::HRESULT QueryInterface(const rtl::TGUID& iid, void** obj) override;
  int32_t _AddRef() override;
  int32_t _Release() override;
  int32_t GetVolume() override;
  void SetVolume(int32_t volume) override;
  bool GetMuted() override;
  void SetMuted(bool muted) override;

 private:
  TMMEngine& FEngine;
};
