// IPlaybackVolume on the engine's player; see PlaybackVolume.h.
#include "engine/PlaybackVolume.h"

#include <algorithm>

#include "engine/MMEngine.h"
#include "player/ROZorada.h"

namespace {

// The player counts volume in 0..kMaxAudioVolume; the interface in 0..kMaxVolume. Both ways
// round to the nearest step: the player's steps are finer, so every interface value comes back
// as it was set.
TAudioVolume ToPlayerVolume(int32_t volume) {
  return static_cast<TAudioVolume>((volume * kMaxAudioVolume + IPlaybackVolume::kMaxVolume / 2) /
                                   IPlaybackVolume::kMaxVolume);
}

int32_t FromPlayerVolume(TAudioVolume volume) {
  return (volume * IPlaybackVolume::kMaxVolume + kMaxAudioVolume / 2) / kMaxAudioVolume;
}

}  // namespace

rtl::HRESULT TPlaybackVolume::QueryInterface(const rtl::TGUID& iid, void** obj) {
  return FEngine.QueryInterface(iid, obj);
}
int32_t TPlaybackVolume::_AddRef() { return FEngine._AddRef(); }
int32_t TPlaybackVolume::_Release() { return FEngine._Release(); }

int32_t TPlaybackVolume::GetVolume() {
  return FEngine.FPlayer ? FromPlayerVolume(FEngine.FPlayer->AudioVolume()) : kMaxVolume;
}

void TPlaybackVolume::SetVolume(int32_t volume) {
  if (!FEngine.FPlayer) return;
  FEngine.FPlayer->SetAudioVolume(ToPlayerVolume(std::clamp(volume, 0, kMaxVolume)));
}

bool TPlaybackVolume::GetMuted() { return FEngine.FPlayer && FEngine.FPlayer->Mute(); }

void TPlaybackVolume::SetMuted(bool muted) {
  if (FEngine.FPlayer) FEngine.FPlayer->SetMute(muted);
}
