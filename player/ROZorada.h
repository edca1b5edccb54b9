// The player component: TCustomPlayer holds the configuration of playback, the libraries it plays
// with (its SDL function table among them), the flush packet, its owned helper objects and the
// active TPlaybackState; TROZorada is the published component that the multimedia engine creates.
// The owner's thread constructs it, loads the libraries and calls its operations; the playback
// threads (read, decoder, play, event threads, SDL's audio callback) read its settings without
// locking and reach its SDL table, flush packet and log bridge through the state's Owner.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ffruntime/FFBaseComponent.h"
#include "ffruntime/FFLog.h"
#include "player/PlaybackData.h"
#include "player/SDLFunctionTable.h"

class TFFDecoder;
class TFFOptions;
class TFormatConverter;
class TMutex;
class TSDLLoader;
namespace rtl {
class TCriticalSection;
class TEvent;
}  // namespace rtl

enum TAudioDriver : uint8_t { adDefault, adDirectSound, adWaveOut };
enum TVideoDriver : uint8_t { vdDefault, vdDirectDraw, vdGDI };
enum TPlayState : uint8_t { psPlay, psPause, psResume, psStep, psStop, psEnd };
using TAudioVolume = uint8_t;

struct TRGBColor {
  uint8_t R, G, B;
};

inline constexpr TAudioVolume kMaxAudioVolume = 128;

class TCustomPlayer : public TFFBaseComponent {
 public:
  using TPositionEvent = std::function<void(TCustomPlayer* sender, int64_t position)>;
  using TStateEvent = std::function<void(TCustomPlayer* sender, TPlayState state)>;
  using TFileOpenEvent =
      std::function<void(TCustomPlayer* sender, int64_t duration, int frameWidth, int frameHeight,
                         int& screenWidth, int& screenHeight)>;
  using TNotifyEvent = std::function<void(TCustomPlayer* sender)>;
  using TBeforeFindStreamInfoEvent =
      std::function<void(TCustomPlayer* sender, AVFormatContext* formatContext)>;

  explicit TCustomPlayer(TFFBaseComponent* owner = nullptr);
  ~TCustomPlayer() override;
  TCustomPlayer(const TCustomPlayer&) = delete;
  TCustomPlayer& operator=(const TCustomPlayer&) = delete;

  // Loads the player's FFmpeg library set from folder and, when loadSDL is set, SDL from the same
  // folder into the component's SDL table; then SoundTouch. False with LastError() on failure.
  bool LoadLibraries(const std::wstring& folder, bool loadSDL);

  // Logs message at llError through the log bridge; keep stores it as the last error.
  void ReportError(const std::string& message, bool keep);
  // Called by the refresh step and by the video decoder when it drains. Position notifications
  // go through the event ring of the player threads; until a playback posts to one, there is
  // nothing to report to.
  virtual void ReportPosition();
  // Ends the current playback: closes and frees the active state, shuts SDL down and resets the
  // per-playback fields.
  void ClosePlayer();

  // Points the flush packet's data at itself, the mark by which decoders know it.
  void InitFlushPacket();

  // One line through the FFmpeg log bridge with this component as sender.
  void Log(TLogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  const std::string& LastError() const { return FLastError; }
  TPlaybackState* State() const { return FState; }

  // Published properties (TROZorada makes them public API).
  float AspectRatio() const { return FAspectRatio; }
  TAudioDriver AudioDriver() const { return FAudioDriver; }
  void SetAudioDriver(TAudioDriver value) { FAudioDriver = value; }
  TVideoDriver VideoDriver() const { return FVideoDriver; }
  void SetVideoDriver(TVideoDriver value) { FVideoDriver = value; }
  TAudioVolume AudioVolume() const { return FAudioVolume; }
  void SetAudioVolume(TAudioVolume value) { FAudioVolume = std::min(value, kMaxAudioVolume); }
  bool Mute() const { return FMute; }
  void SetMute(bool value) { FMute = value; }
  bool AudioHook() const { return FAudioHook; }
  void SetAudioHook(bool value) { FAudioHook = value; }
  bool VideoHook() const { return FVideoHook; }
  void SetVideoHook(bool value) { FVideoHook = value; }
  bool FrameHook() const { return FFrameHook; }
  void SetFrameHook(bool value) { FFrameHook = value; }
  bool DisableAudio() const { return FDisableAudio; }
  void SetDisableAudio(bool value) { FDisableAudio = value; }
  bool DisableVideo() const { return FDisableVideo; }
  void SetDisableVideo(bool value) { FDisableVideo = value; }
  bool DisableDisplay() const { return FDisableDisplay; }
  void SetDisableDisplay(bool value) { FDisableDisplay = value; }
  int ScreenWidth() const { return FScreenWidth; }
  void SetScreenWidth(int value) { FScreenWidth = value; }
  int ScreenHeight() const { return FScreenHeight; }
  void SetScreenHeight(int value) { FScreenHeight = value; }
  bool TriggerEventInMainThread() const { return FTriggerEventInMainThread; }
  void SetTriggerEventInMainThread(bool value) { FTriggerEventInMainThread = value; }

  // --- Settings: written by the owner's thread before or between playbacks, read by every
  // playback thread without locking.
  int FDefaultWidth = 640;
  int FDefaultHeight = 480;
  int64_t FSwsFlags = kDefaultSwsFlags;
  int FDecoderReorderPts = -1;  // -1 best-effort timestamp, 0 packet dts, other packet pts
  int FFrameDrop = -1;          // >0 always drop late pictures, -1 only when video is not master
  int FInfiniteBuffer = -1;
  double FRdftSpeed = 0.02;
  TRGBColor FBorderColor{0, 0, 0};
  TRGBColor FWaveColor{255, 255, 255};
  bool FAutoRotate = true;
  bool FFullScreen = false;
  double FPlaybackSpeed = 1.0;
  bool FUseSoundTouch = true;
  bool FEofOnIoEnd = true;
  bool FStopOnIoError = true;
  bool FEofOnReadError = true;
  bool FResumeClockFromDrift = false;
  bool FDeinterlace = false;
  bool FNoAudioFilters = false;
  bool FNoVideoFilters = false;
  bool FRebuildFiltersOnSeek = false;
  bool FOpenInCaller = false;
  bool FFast = false;
  bool FGenPts = false;
  int FShowMode = 0;
  int FSyncType = 0;
  int FLowres = 0;
  std::string FVideoFilters;  // filter chain texts; empty: no chain
  std::string FAudioFilters;
  bool FSubclassWindow = true;
  bool FSDLSetCursor = true;
  bool FLoadSDL = true;
  float FAspectRatio = 0.0f;
  TAudioDriver FAudioDriver = adDefault;
  TVideoDriver FVideoDriver = vdDefault;
  TAudioVolume FAudioVolume = kMaxAudioVolume;
  bool FMute = false;
  bool FAudioHook = false;
  bool FVideoHook = false;
  bool FFrameHook = false;
  bool FDisableAudio = false;
  bool FDisableVideo = false;
  bool FDisableDisplay = false;
  bool FDisableSubtitle = false;
  int FScreenWidth = 0;
  int FScreenHeight = 0;
  bool FTriggerEventInMainThread = true;

  // --- Libraries: written by LoadLibraries on the owner's thread while nothing plays.
  TSDLFunctionTable FSDL;
  std::unique_ptr<TSDLLoader> FSDLLoader;

  // --- Owned helpers, created by the constructor in this order and freed by the destructor.
  std::unique_ptr<rtl::TCriticalSection> FScreenLock;  // the play thread's surface updates
  std::unique_ptr<TFFOptions> FOptions;                // option dictionaries of this player
  std::unique_ptr<TFFDecoder> FDecoder;                // follows the opened input
  std::unique_ptr<TMutex> FPlayLock;
  std::unique_ptr<TMutex> FEventLock;                  // the notification ring
  // Manual-reset events: seek done, picture decoded and play thread done start set; event
  // pending starts clear.
  std::unique_ptr<rtl::TEvent> FSeekDoneEvent;
  std::unique_ptr<rtl::TEvent> FFrameDecodedEvent;
  std::unique_ptr<rtl::TEvent> FPlayThreadDone;
  std::unique_ptr<rtl::TEvent> FEventPending;
  std::unique_ptr<TFormatConverter> FSnapshotConverter;
  std::unique_ptr<TFormatConverter> FHookConverter;

  // --- Per-playback fields: written by the owner's thread (open, close) unless noted; reset by
  // the playback reset.
  // The packet whose put starts a new serial; its data points at itself. Never decoded.
  AVPacket FFlushPacket{};
  TPlaybackState* FState = nullptr;      // the active state
  TPlaybackState* FReadState = nullptr;  // the state being opened
  bool FOpening = false;
  bool FReopening = false;
  TPlayState FPlayState = psStop;
  int64_t FLastPosition = AV_NOPTS_VALUE;
  int64_t FStartTime = AV_NOPTS_VALUE;
  int FWantedStream[AVMEDIA_TYPE_NB] = {};
  int FSeekByBytes = -1;
  int FOverlayWidth = 0;
  int FOverlayHeight = 0;
  SDL_Surface* FScreen = nullptr;  // the video surface (play thread); nil until the window opens
  // The display's current mode, taken when SDL starts (0 x 0 when there is none).
  int FFullScreenWidth = 0;
  int FFullScreenHeight = 0;
  // A seek is in progress: set by the caller, cleared by the video decoder thread.
  std::atomic<bool> FSeeking{false};
  const AVInputFormat* FInputFormat = nullptr;
  std::wstring FFileName;
  std::string FVideoCodecName;
  std::string FAudioCodecName;
  std::string FSubtitleCodecName;
  uintptr_t FWindowHandle = 0;
  std::string FLastError;

  // Events (the owner's handlers).
  TFileOpenEvent OnFileOpen;
  TNotifyEvent OnOpenFailed;
  TBeforeFindStreamInfoEvent OnBeforeFindStreamInfo;
  TPositionEvent OnPosition;
  TStateEvent OnState;

  static constexpr int64_t kDefaultSwsFlags = 4;  // SWS_BICUBIC

 protected:
  // The per-playback fields back to their defaults; the user's options stay while reopening.
  void ResetPlayback();
};

class TROZorada : public TCustomPlayer {
 public:
  using TCustomPlayer::TCustomPlayer;
};
