// TCustomPlayer construction, library loading, error reporting and the playback reset; see
// ROZorada.h. Everything here runs on the owner's thread, except Log and ReportError, which any
// playback thread may call.
#include "player/ROZorada.h"

#include <cstdarg>

#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/FFDecode.h"
#include "ffruntime/FFLoad.h"
#include "ffruntime/FFUtils.h"
#include "ffruntime/SDLLoader.h"
#include "ffruntime/SyncPrimitives.h"
#include "player/PlaybackState.h"
#include "player/PlayerThreads.h"
#include "player/SharedAccess.h"
#include "rtl/SyncObjs.h"
#include "rtl/SysUtils.h"

TCustomPlayer::TCustomPlayer(TFFBaseComponent* owner)
    : TFFBaseComponent(owner),
      FSDLLoader(std::make_unique<TSDLLoader>()),
      FScreenLock(std::make_unique<rtl::TCriticalSection>()),
      FOptions(std::make_unique<TFFOptions>()),
      FDecoder(std::make_unique<TFFDecoder>()),
      FPlayLock(std::make_unique<TMutex>()),
      FEventLock(std::make_unique<TMutex>()),
      FSeekDoneEvent(std::make_unique<rtl::TEvent>(true, true)),
      FFrameDecodedEvent(std::make_unique<rtl::TEvent>(true, true)),
      FPlayThreadDone(std::make_unique<rtl::TEvent>(true, true)),
      FEventPending(std::make_unique<rtl::TEvent>(true, false)),
      FSnapshotConverter(std::make_unique<TFormatConverter>()),
      FHookConverter(std::make_unique<TFormatConverter>()) {
  InitFlushPacket();
  ResetPlayback();
}

TCustomPlayer::~TCustomPlayer() {
  OnPosition = nullptr;
  OnState = nullptr;
  OnAudioHook = nullptr;
  OnVideoHook = nullptr;
  OnFrameHook = nullptr;
  ClosePlayer();
  ClearNotifications(this);
  FreeEventThread(this);
}

bool TCustomPlayer::LoadLibraries(const std::wstring& folder, bool loadSDL) {
  const std::string folderName = rtl::WideToUtf8(folder);
  FFLoader()->SetLibraryPath(folderName);
  if (!FFLoader()->LoadSet(PlayerLibraries)) {
    SetLastError(FFLoader()->LastError());
    return false;
  }
  FOptions->Init();
  FLoadSDL = loadSDL;
  bool result = true;
  if (loadSDL) {
    result = FSDLLoader->Load(folderName, kSDLLibraryName);
    if (result) {
      FSDL.CopyFrom(*FSDLLoader);
    } else {
      FSDL.Clear();
      SetLastError(FSDLLoader->LastError());
    }
  }
  FFLoader()->Load(libSoundTouch);  // without it only the tempo change is missing
  return result;
}

void TCustomPlayer::ReportError(const std::string& message, bool keep) {
  Log(llError, "%s", message.c_str());
  if (keep) SetLastError(message);
}

std::string TCustomPlayer::LastError() const {
  std::lock_guard<std::mutex> lock(FSettingsLock);
  return FLastError;
}

void TCustomPlayer::SetLastError(const std::string& value) {
  std::lock_guard<std::mutex> lock(FSettingsLock);
  FLastError = value;
}

bool TCustomPlayer::IsPaused() const {
  TPlaybackState* is = FState;
  return !is || LoadShared(is->Paused) != 0;
}

void TCustomPlayer::SetPlaybackSpeed(double speed) {
  FPlaybackSpeed = speed;
  if (TPlaybackState* is = FState) StoreShared(is->ExtClock.Speed, speed);
}

void TCustomPlayer::SetSyncType(TSyncClock type) {
  FSyncType = type;
  if (TPlaybackState* is = FState) {
    StoreShared(is->SyncType, type);
    StoreShared(is->MasterSyncCached, 0);
  }
}

namespace {

std::string LockedCopy(std::mutex& lock, const std::string& text) {
  std::lock_guard<std::mutex> guard(lock);
  return text;
}

void LockedAssign(std::mutex& lock, std::string& text, const std::string& value) {
  std::lock_guard<std::mutex> guard(lock);
  text = value;
}

}  // namespace

std::string TCustomPlayer::VideoFilters() const { return LockedCopy(FSettingsLock, FVideoFilters); }
void TCustomPlayer::SetVideoFilters(const std::string& value) {
  LockedAssign(FSettingsLock, FVideoFilters, value);
}
std::string TCustomPlayer::AudioFilters() const { return LockedCopy(FSettingsLock, FAudioFilters); }
void TCustomPlayer::SetAudioFilters(const std::string& value) {
  LockedAssign(FSettingsLock, FAudioFilters, value);
}
std::string TCustomPlayer::VideoCodecName() const {
  return LockedCopy(FSettingsLock, FVideoCodecName);
}
void TCustomPlayer::SetVideoCodecName(const std::string& value) {
  LockedAssign(FSettingsLock, FVideoCodecName, value);
}
std::string TCustomPlayer::AudioCodecName() const {
  return LockedCopy(FSettingsLock, FAudioCodecName);
}
void TCustomPlayer::SetAudioCodecName(const std::string& value) {
  LockedAssign(FSettingsLock, FAudioCodecName, value);
}
std::string TCustomPlayer::SubtitleCodecName() const {
  return LockedCopy(FSettingsLock, FSubtitleCodecName);
}
void TCustomPlayer::SetSubtitleCodecName(const std::string& value) {
  LockedAssign(FSettingsLock, FSubtitleCodecName, value);
}
std::wstring TCustomPlayer::FileName() const {
  std::lock_guard<std::mutex> lock(FSettingsLock);
  return FFileName;
}

void TCustomPlayer::ReportPosition() {}

void TCustomPlayer::ClosePlayer() {
  if (FState) {
    PlaybackStateFree(FState);
    FState = nullptr;
    FReadState = nullptr;
    if (FSDL.SDL_Quit) FSDL.SDL_Quit();
  }
  ResetPlayback();
  if (ff::av_log) ff::av_log(nullptr, AV_LOG_QUIET, "%s", "");
}

void TCustomPlayer::Log(TLogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FFLogger()->LogFormatV(this, level, format, args);
  va_end(args);
}

void TCustomPlayer::ResetPlayback() {
  FScreen = nullptr;
  FPlayState = psStop;
  FLastPosition = AV_NOPTS_VALUE;
  for (std::atomic<int>& wanted : FWantedStream) wanted = -1;
  FSeekByBytes = -1;
  FOverlayWidth = FOverlayHeight = 0;
  FSeeking = false;
  FSeekDoneEvent->SetEvent();
  if (FReopening) return;
  FInputFormat = nullptr;
  FStartTime = AV_NOPTS_VALUE;
  SetVideoCodecName("");
  SetAudioCodecName("");
  SetSubtitleCodecName("");
  if (FFLoader()->AllLoaded(PlayerLibraries)) FOptions->Init();
}

void TCustomPlayer::InitFlushPacket() {
  FFlushPacket = AVPacket{};
  FFlushPacket.pts = FFlushPacket.dts = AV_NOPTS_VALUE;
  FFlushPacket.pos = -1;
  FFlushPacket.data = reinterpret_cast<uint8_t*>(&FFlushPacket);
}
