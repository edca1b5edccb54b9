// The player component: TCustomPlayer holds the configuration of playback, the libraries it plays
// with (its SDL function table among them), the flush packet, its owned helper objects and the
// active TPlaybackState; TROZorada is the published component that the multimedia engine creates.
//
// The owner's thread constructs it, loads the libraries and calls its operations (Open, Stop,
// Pause, Resume, Seek, the setters, GetSnapshot). Each open hands its playback a context
// (player/base/PlaybackContext.h): the SDL table, the flush packet, a copy of the settings taken
// then, the live settings and the events (IPlaybackEvents, implemented here) by which the units
// below report. The units of player/base, player/queues, player/clock and player/decode know
// only that context; the units still beside the component in player/ also reach it through the
// state's Owner (its screen, locks, events and hooks). Handlers (the On... events) are called on
// the main thread when TriggerEventInMainThread is set, else on the thread named at each event.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "ffruntime/BitmapScaler.h"
#include "ffruntime/FFBaseComponent.h"
#include "ffruntime/FFLog.h"
#include "ffruntime/FFUtils.h"
#include "player/output/FrameStep.h"
#include "player/Lifecycle.h"
#include "player/output/PictureRing.h"
#include "player/base/PlaybackContext.h"
#include "player/base/PlaybackData.h"
#include "player/output/PlaybackStatistics.h"
#include "player/base/PlayerEvent.h"
#include "player/base/SDLFunctionTable.h"
#include "player/output/VideoOutput.h"

#include "rtl/SyncObjs.h"

class TEventThread;
class TFFDecoder;
class TFFOptions;
class TFormatConverter;
class TMutex;
class TSDLLoader;
struct TAVPicture;
namespace rtl {
class TBitmap;
class TCriticalSection;
class TEvent;
}  // namespace rtl

// SDL's audio driver: adDefault lets SDL choose, or keeps the SDL_AUDIODRIVER the process was
// started with (the user's choice: "dummy" on a machine without sound); adDirectSound is "pulse",
// adWaveOut "alsa"; adDummy ("dummy") plays in real time and discards the sound, adDisk ("disk")
// writes it to the file named by SDL_DISKAUDIOFILE.
enum TAudioDriver : uint8_t { adDefault, adDirectSound, adWaveOut, adDummy, adDisk };
// SDL's video driver: vdDefault lets SDL choose; vdDirectDraw and vdGDI are "x11".
enum TVideoDriver : uint8_t { vdDefault, vdDirectDraw, vdGDI };
// One slot of the notification ring that the event thread delivers.
enum TNotificationKind : int32_t { nkNone = 0, nkPosition = 1, nkState = 2, nkEnd = 3 };
struct TPlayerNotification {
  TNotificationKind Kind;
  int32_t State;     // TPlayState, for nkState
  int64_t Position;  // microseconds from the input's start, for nkPosition
};
inline constexpr int kEventRingSize = 10;

class TCustomPlayer : public TFFBaseComponent, public IPlaybackEvents {
 public:
  // Handler types; Sender is the component.
  using TPositionEvent = TPlayerEvent<TCustomPlayer*, int64_t>;
  using TStateEvent = TPlayerEvent<TCustomPlayer*, TPlayState>;
  // (Sender, duration us, frame width, frame height, screen width, screen height)
  using TFileOpenEvent = TPlayerEvent<TCustomPlayer*, int64_t, int, int, int&, int&>;
  using TNotifyEvent = TPlayerEvent<TCustomPlayer*>;
  using TBeforeFindStreamInfoEvent = TPlayerEvent<TCustomPlayer*, AVFormatContext*>;
  // (Sender, pts us, samples, size in bytes, sample rate, channels); samples may be changed.
  using TAudioHookEvent = TPlayerEvent<TCustomPlayer*, int64_t, uint8_t*, int, int, int>;
  // (Sender, picture as a bitmap, pts us, update: leave true to copy the bitmap back).
  using TVideoHookEvent = TPlayerEvent<TCustomPlayer*, rtl::TBitmap*, int64_t, bool&>;
  // (Sender, overlay picture, pixel format, width, height, pts us); planes may be changed.
  using TFrameHookEvent =
      TPlayerEvent<TCustomPlayer*, const TAVPicture*, AVPixelFormat, int, int, int64_t>;

  explicit TCustomPlayer(TFFBaseComponent* owner = nullptr);
  ~TCustomPlayer() override;
  TCustomPlayer(const TCustomPlayer&) = delete;
  TCustomPlayer& operator=(const TCustomPlayer&) = delete;

  // --- Operations (owner's thread).

  // Loads the player's FFmpeg library set from folder and, when loadSDL is set, SDL from the same
  // folder into the component's SDL table; then SoundTouch. False with LastError() on failure.
  bool LoadLibraries(const std::wstring& folder, bool loadSDL);
  // Restarts SDL for the window (0: SDL's own window, or none with DisableDisplay) with the
  // chosen drivers. False with the error reported and kept.
  bool InitSDL(uintptr_t windowHandle);
  // Opens fileName into the window, paused or playing. A synchronous open waits (servicing the
  // main thread's queue when called there) and starts playback itself; an asynchronous one
  // returns at once and the read thread starts playback or delivers OnOpenFailed. False with
  // LastError() when the open cannot start or (synchronous) fails.
  bool Open(const std::wstring& fileName, uintptr_t windowHandle, bool paused,
            bool synchronous = true);
  // The file-open notification and the play and event threads of an opened state.
  void StartPlayback() override;
  // Ends playback (or cancels an open in progress); with wait, returns once the play thread has
  // ended and the state is closed (or the cancelled open has ended). Inside one of the player's
  // handlers a start under way is not waited for: the playback it starts takes the stop.
  void Stop(bool wait);
  void Pause();
  void Resume();
  // True when nothing is open or the active state is paused.
  bool IsPaused() const;
  // True once the end of the input has been reported (psEnd) and no seek or step has cleared it
  // since; false when nothing is open.
  bool EndReported() const;
  // Seeks to position (microseconds from the input's start, or bytes with sfByte; with sfExact
  // to the picture whose time span holds it); with wait, returns once the seek is done and, with
  // video, its first picture decoded. A seek asked for while another is pending replaces it.
  void Seek(int64_t position, TSeekFlags flags, bool wait);
  // Without a playback: where the next open starts (that open alone). While a file plays: a seek
  // there now, which no later open inherits. The seek lands exactly on the picture whose time
  // span holds position; every call seeks, also one to the position of the call before.
  void SetStartTime(int64_t position);
  int64_t StartTime() const { return FStartTime; }
  // The snapshot of the picture last shown (owned by the component, 0 x 0 when there is none)
  // and its position in microseconds (-1 without video).
  rtl::TBitmap* GetSnapshot(int64_t* position);
  // The same picture in the shape it is shown in: its width scaled by its sample aspect ratio
  // (the snapshot itself for square samples; also when it cannot be scaled, which is logged).
  // Owned by the component, valid until the next snapshot.
  rtl::TBitmap* GetDisplaySnapshot(int64_t* position);
  // The picture on screen (FrameStep.cpp): its own position in microseconds from the input's
  // start, and its number (0 for the first picture, at the stream's frame rate); -1 for both
  // while no picture has been shown.
  int64_t ExactPosition() const;
  int64_t PictureNumber() const;
  // The open input's length in microseconds as its container tells it (the demuxer's reading,
  // set by the open before it completes); -1 without an input or when unknown.
  int64_t InputDuration() const;
  // An accurate seek whatever AccurateSeek says; paused, it returns once the picture is drawn.
  void SeekExact(int64_t position);
  // The same with the seek flags given (sfExact, and sfAfter for the picture after position).
  void SeekExactly(int64_t position, TSeekFlags flags);
  // Paused: shows the next (forward) or the previous picture, stays paused and reports psStep.
  // False when there is nothing open, it plays, or there is no such picture.
  bool StepFrame(bool forward);

  // --- Called by the playback threads.

  // Logs message at llError through the log bridge; keep stores it as the last error. Any thread.
  void ReportError(const std::string& message, bool keep) override;
  // Posts the position (and psEnd at the end of the input) from the master-following clock.
  // Play thread (refresh) and video decoder thread (drain).
  void ReportPosition() override;
  // The same for the picture a step showed, also when it lies before the last position posted.
  void ReportChosenPosition() override;
  // Ends the play loop's sleep (the step hand-off's). Any thread.
  void WakePlayLoop() override;
  // Ends the current playback: closes and frees the active state, shuts SDL down and resets the
  // per-playback fields. Play thread, or the owner's thread when no play thread runs.
  void ClosePlayer() override;
  // The audio hook: OnAudioHook when AudioHook is set and something plays (SDL's audio thread).
  void RunAudioHook(int64_t pts, uint8_t* samples, int size, int rate, int channels) override;
  // Counts the picture shown and calls OnPictureShown (play thread).
  void PictureShown(double pts, int32_t serial, double audioClock) override;
  // The video and frame hooks: VideoHook / FrameHook set with a handler; each call behind the
  // handler boundary (video decoder thread).
  bool VideoHookActive() const override;
  bool FrameHookActive() const override;
  bool RunVideoHook(rtl::TBitmap* bitmap, int64_t position, bool* update) override;
  void RunFrameHook(TAVPicture* picture, AVPixelFormat format, int width, int height,
                    int64_t position) override;
  // Sets the play state and posts its notification (ReportPlayState). Any thread.
  void PlayStateChanged(TPlayState state) override;
  // Points the flush packet's data at itself, the mark by which decoders know it.
  void InitFlushPacket();
  // One line through the FFmpeg log bridge with this component as sender. Any thread.
  void Log(TLogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void LogLine(TLogLevel level, const char* format, va_list args) override;

  // Where the open/stop lifecycle is (Lifecycle.h); an open is in progress from Open until the
  // play loop runs or its failure has been reported, and while a cancelled open ends.
  TPlayerPhase Phase() const { return FLifecycle.Phase(); }
  bool Opening() const;

  std::string LastError() const;
  // Stores the last error without logging it (the loader's texts, a failure logged otherwise).
  void SetLastError(const std::string& value);
  TPlaybackState* State() const { return FState; }
  // The context of the open about to begin (owner's thread): the settings as they stand now.
  // The options meant for one open (start time, input format, decoder names) go to it alone:
  // the component's own return to their defaults, so that no later open inherits them.
  TPlaybackContext TakePlaybackContext();

  // --- Published properties.
  float AspectRatio() const { return FLive.AspectRatio(); }
  // Takes the new ratio and, while playing, asks the play thread to redraw.
  void SetAspectRatio(float value);
  TAudioDriver AudioDriver() const { return FAudioDriver; }
  void SetAudioDriver(TAudioDriver value) { FAudioDriver = value; }
  TVideoDriver VideoDriver() const { return FVideoDriver; }
  void SetVideoDriver(TVideoDriver value) { FVideoDriver = value; }
  TAudioVolume AudioVolume() const { return FLive.AudioVolume(); }
  void SetAudioVolume(TAudioVolume value) { FLive.SetAudioVolume(value); }
  bool Mute() const { return FLive.Mute(); }
  void SetMute(bool value) { FLive.SetMute(value); }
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
  int ScreenWidth() const { return FLive.ScreenWidth(); }
  void SetScreenWidth(int value) { FLive.SetScreenWidth(value); }
  int ScreenHeight() const { return FLive.ScreenHeight(); }
  void SetScreenHeight(int value) { FLive.SetScreenHeight(value); }
  bool TriggerEventInMainThread() const { return FTriggerEventInMainThread; }
  void SetTriggerEventInMainThread(bool value) { FTriggerEventInMainThread = value; }

  // --- Further settings (defaults as initialised below).
  // The surface's size until a picture tells its own (each playback then keeps the picture's).
  int DefaultWidth() const { return FDefaultWidth; }
  int DefaultHeight() const { return FDefaultHeight; }
  void SetDefaultSize(int width, int height) {
    FDefaultWidth = width;
    FDefaultHeight = height;
  }
  int64_t SwsFlags() const { return FSwsFlags; }
  void SetSwsFlags(int64_t value) { FSwsFlags = value; }
  TDecoderReorder DecoderReorderPts() const { return FDecoderReorderPts; }
  void SetDecoderReorderPts(TDecoderReorder value) { FDecoderReorderPts = value; }
  TFrameDrop FrameDrop() const { return FFrameDrop; }
  void SetFrameDrop(TFrameDrop value) { FFrameDrop = value; }
  // Above 0 never throttles reading; -1 decides at each open (realtime inputs: 1).
  int InfiniteBuffer() const { return FInfiniteBuffer; }
  void SetInfiniteBuffer(int value) { FInfiniteBuffer = value; }
  double RdftSpeed() const { return FRdftSpeed; }
  void SetRdftSpeed(double value) { FRdftSpeed = value; }
  TRGBColor BorderColor() const { return UnpackColor(FBorderColor); }
  void SetBorderColor(TRGBColor value) { FBorderColor = PackColor(value); }
  TRGBColor WaveColor() const { return UnpackColor(FWaveColor); }
  void SetWaveColor(TRGBColor value) { FWaveColor = PackColor(value); }
  bool AutoRotate() const { return FAutoRotate; }
  void SetAutoRotate(bool value) { FAutoRotate = value; }
  bool FullScreen() const { return FLive.FullScreen(); }
  void SetFullScreen(bool value) { FLive.SetFullScreen(value); }
  double PlaybackSpeed() const { return FLive.PlaybackSpeed(); }
  // Takes the speed and, while playing, gives it to the external clock (not re-anchored).
  void SetPlaybackSpeed(double speed);
  bool UseSoundTouch() const { return FUseSoundTouch; }
  void SetUseSoundTouch(bool value) { FUseSoundTouch = value; }
  bool EofOnIoEnd() const { return FEofOnIoEnd; }
  void SetEofOnIoEnd(bool value) { FEofOnIoEnd = value; }
  bool StopOnIoError() const { return FStopOnIoError; }
  void SetStopOnIoError(bool value) { FStopOnIoError = value; }
  bool EofOnReadError() const { return FEofOnReadError; }
  void SetEofOnReadError(bool value) { FEofOnReadError = value; }
  bool ResumeClockFromDrift() const { return FResumeClockFromDrift; }
  void SetResumeClockFromDrift(bool value) { FResumeClockFromDrift = value; }
  bool Deinterlace() const { return FDeinterlace; }
  void SetDeinterlace(bool value) { FDeinterlace = value; }
  bool VerticalFlip() const { return FVerticalFlip; }
  void SetVerticalFlip(bool value) { FVerticalFlip = value; }
  bool NoAudioFilters() const { return FNoAudioFilters; }
  void SetNoAudioFilters(bool value) { FNoAudioFilters = value; }
  bool NoVideoFilters() const { return FNoVideoFilters; }
  void SetNoVideoFilters(bool value) { FNoVideoFilters = value; }
  bool RebuildFiltersOnSeek() const { return FLive.RebuildFiltersOnSeek(); }
  void SetRebuildFiltersOnSeek(bool value) { FLive.SetRebuildFiltersOnSeek(value); }
  bool OpenInCaller() const { return FOpenInCaller; }
  void SetOpenInCaller(bool value) { FOpenInCaller = value; }
  bool Fast() const { return FFast; }
  void SetFast(bool value) { FFast = value; }
  bool GenPts() const { return FGenPts; }
  void SetGenPts(bool value) { FGenPts = value; }
  TShowMode ShowMode() const { return FShowMode; }
  void SetShowMode(TShowMode value) { FShowMode = value; }
  TSyncClock SyncType() const { return FLive.SyncType(); }
  // Takes the type and, while playing, gives it to the state and drops the cached master.
  void SetSyncType(TSyncClock type);
  int Lowres() const { return FLowres; }
  void SetLowres(int value) { FLowres = value; }
  bool DisableSubtitle() const { return FDisableSubtitle; }
  void SetDisableSubtitle(bool value) { FDisableSubtitle = value; }
  bool SubclassWindow() const { return FSubclassWindow; }
  void SetSubclassWindow(bool value) { FSubclassWindow = value; }
  bool SDLSetCursor() const { return FSDLSetCursor; }
  void SetSDLSetCursor(bool value) { FSDLSetCursor = value; }
  bool LoadSDL() const { return FLoadSDL; }
  // -1 decides at each open (the decision is that playback's own), 0 by time, 1 by bytes.
  int SeekByBytes() const { return FSeekByBytes; }
  void SetSeekByBytes(int value) { FSeekByBytes = value; }
  // true: a seek by time shows exactly the picture whose time span holds the target (decoded
  // from the keyframe before it) and the sound starts at the target; false: at the keyframe.
  bool AccurateSeek() const { return FLive.AccurateSeek(); }
  void SetAccurateSeek(bool value) { FLive.SetAccurateSeek(value); }
  // The memory the ring of the last decoded pictures may take (PictureRing.h), in bytes; 0
  // keeps none. Taken at open.
  int64_t PictureRingBytes() const { return FPictureRingBytes; }
  void SetPictureRingBytes(int64_t value) { FPictureRingBytes = value; }
  // Stream number asked for per media type, -1 for the best.
  int WantedStream(AVMediaType type) const { return FWantedStream[type]; }
  void SetWantedStream(AVMediaType type, int index) { FWantedStream[type] = index; }
  const AVInputFormat* InputFormat() const { return FInputFormat; }
  void SetInputFormat(const AVInputFormat* value) { FInputFormat = value; }
  // Filter chain texts (empty: none) and forced decoder names (empty: by codec id).
  std::string VideoFilters() const;
  void SetVideoFilters(const std::string& value);
  std::string AudioFilters() const;
  void SetAudioFilters(const std::string& value);
  std::string VideoCodecName() const;
  void SetVideoCodecName(const std::string& value);
  std::string AudioCodecName() const;
  void SetAudioCodecName(const std::string& value);
  std::string SubtitleCodecName() const;
  void SetSubtitleCodecName(const std::string& value);
  std::wstring FileName() const;

  // --- Events (the owner's handlers; see TPlayerEvent). OnPosition and OnState come from the
  // event thread; OnFileOpen from whoever starts playback; OnOpenFailed from the read thread
  // (or the caller); OnBeforeFindStreamInfo from the thread that opens the input; the three
  // hooks directly on the video decoder thread and SDL's audio thread. The first five run on the
  // main thread instead when TriggerEventInMainThread is set.
  TFileOpenEvent OnFileOpen;
  TNotifyEvent OnOpenFailed;
  TBeforeFindStreamInfoEvent OnBeforeFindStreamInfo;
  TPositionEvent OnPosition;
  TStateEvent OnState;
  TAudioHookEvent OnAudioHook;
  TVideoHookEvent OnVideoHook;
  TFrameHookEvent OnFrameHook;

  static constexpr int64_t kDefaultSwsFlags = TFFOptions::kDefaultSwsFlags;

  // --- The player units' shared fields (PlayerThreads, StreamOpen, ReadThread, the decoder
  // threads, video and audio output). Writers and locks are named per group.

  // Libraries: written by LoadLibraries on the owner's thread while nothing plays.
  TSDLFunctionTable FSDL;
  std::unique_ptr<TSDLLoader> FSDLLoader;

  // Owned helpers, created by the constructor in this order and freed by the destructor.
  std::unique_ptr<TFFOptions> FOptions;  // option dictionaries of this player
  std::unique_ptr<TFFDecoder> FDecoder;  // follows the opened input
  std::unique_ptr<TMutex> FPlayLock;     // the play thread's refresh and event handling
  std::unique_ptr<TMutex> FEventLock;    // the notification ring (a leaf lock)
  // Manual-reset events: seek done and picture decoded start set; event pending starts clear.
  std::unique_ptr<rtl::TEvent> FSeekDoneEvent;
  std::unique_ptr<rtl::TEvent> FFrameDecodedEvent;
  std::unique_ptr<rtl::TEvent> FEventPending;
  std::unique_ptr<TFormatConverter> FSnapshotConverter;  // owner's thread (GetSnapshot)
  std::unique_ptr<TBitmapScaler> FSnapshotScaler;        // owner's thread (GetDisplaySnapshot)
  AVRational FSnapshotSar{0, 1};  // the last snapshot's sample aspect ratio; owner's thread
  std::unique_ptr<TStepHandOff> FStepHandOff;  // frame steps: owner and play thread

  // The packet whose put starts a new serial; its data points at itself. Never decoded. Set
  // by the owner's thread before a playback's threads start.
  AVPacket FFlushPacket{};
  // The open/stop phase and the play-thread slot (Lifecycle.h); Open, the opening thread, the
  // play thread, Stop and whoever closes the player move it.
  TLifecycle FLifecycle;
  // The active state: published by the thread that opened the input together with the move to
  // Starting (under the lifecycle's lock), cleared by whoever closes the player (play thread,
  // or the owner's stop wait while the play thread is gone or stuck) together with the move to
  // Idle.
  std::atomic<TPlaybackState*> FState{nullptr};
  // The state whose input is open: set by the open input, cleared by the read thread's exit.
  std::atomic<TPlaybackState*> FReadState{nullptr};
  // Last reported play state (any reporting thread).
  std::atomic<TPlayState> FPlayState{psStop};
  // Last posted position: position reporter (play or video decoder thread); owner resets it.
  std::atomic<int64_t> FLastPosition{AV_NOPTS_VALUE};
  std::atomic<int32_t> FLastPositionGeneration{-1};  // the packet serial it was read at
  // ReportPosition's posting of one clock reading (fromAudio: it is the audio clock's).
  void PostClockPosition(TPlaybackState* is, bool fromAudio, double clock);
  // Start of the current blocking input operation (av_gettime_relative), INT64_MAX when none,
  // 0 to cancel it: the read thread (or the caller opening the input) and the stop operation
  // write it, the interrupt callback reads it.
  std::atomic<int64_t> FIoStartTime{INT64_MAX};
  // The surface, the overlays' size, the full-screen size and the host's window (VideoOutput.h).
  TVideoOutput FVideoOutput;
  // Owner (Open, destructor): the window whose X errors are passed over from the open that
  // played into it until the next open, so that no request about it (SDL's included) ends the
  // process.
  uintptr_t FGuardedWindow = 0;
  // A seek is in progress: set by the owner's seek request, cleared by the video decoder
  // thread or the read thread.
  std::atomic<bool> FSeeking{false};

  // The input being opened, for the OnBeforeFindStreamInfo handler (the opening thread).
  std::atomic<AVFormatContext*> FFormatContext{nullptr};
  // Read threads of failed asynchronous opens: they freed their states themselves and are
  // joined by the next Open or the destructor (JoinFinishedReadThreads; not from a handler).
  rtl::TLock FFinishedReadThreadsLock;
  std::vector<SDL_Thread*> FFinishedReadThreads KVX_GUARDED_BY(FFinishedReadThreadsLock);
  void JoinFinishedReadThreads();

  // The event thread (PlayerThreads.cpp): whoever starts playback (owner or read thread)
  // creates it, the owner frees it (Open, the destructor). A handler of the player cannot wait
  // for it: freed there, it is retired instead, and the next event thread takes the retired
  // ones and waits for them before it delivers. The play thread lives in FLifecycle's slot.
  std::unique_ptr<TEventThread> FEventThread;
  std::vector<std::unique_ptr<TEventThread>> FRetiredEventThreads;
  // The notification ring, guarded by FEventLock.
  TPlayerNotification FEventRing[kEventRingSize] KVX_GUARDED_BY(*FEventLock) = {};
  int32_t FEventRead KVX_GUARDED_BY(*FEventLock) = 0;
  int32_t FEventWrite KVX_GUARDED_BY(*FEventLock) = 0;
  // Event thread: the values handed to OnPosition and OnState.
  int64_t FNotifyPosition = 0;
  TPlayState FNotifyState = psStop;

  // --- Statistics (PlaybackStatistics.h): what playback showed and dropped over the component's
  // life, any thread; OnPictureShown (Sender, pts s, audio clock s or NaN, av_gettime_relative
  // us) runs directly on the play thread after each new picture is displayed.
  TPlaybackStatistics Statistics() const { return FStatistics.Read(); }
  TPlayerEvent<TCustomPlayer*, double, double, int64_t> OnPictureShown;
  TPlaybackCounters FStatistics;

 protected:
  // The per-playback fields back to their defaults (whoever closes the player).
  void ResetPlayback();
  // The user's options of a playback (input format, start time, decoder names, option set) back
  // to their defaults: the owner's thread, after a stop that is not a reopen.
  void ResetUserOptions();
  // Stop's work; a reopen (Open stopping the playback before) keeps the user's options.
  void StopPlayback(bool wait, bool reopening);

 private:
  // Published properties and settings: written by the owner's thread (any time), read by every
  // playback thread. Scalars are atomics; texts are guarded by FSettingsLock.
  std::atomic<TAudioDriver> FAudioDriver{adDefault};
  std::atomic<TVideoDriver> FVideoDriver{vdDefault};
  std::atomic<bool> FAudioHook{false};
  std::atomic<bool> FVideoHook{false};
  std::atomic<bool> FFrameHook{false};
  std::atomic<bool> FDisableAudio{false};
  std::atomic<bool> FDisableVideo{false};
  std::atomic<bool> FDisableDisplay{false};
  std::atomic<bool> FTriggerEventInMainThread{true};
  std::atomic<int> FDefaultWidth{640};
  std::atomic<int> FDefaultHeight{480};
  std::atomic<int64_t> FSwsFlags{kDefaultSwsFlags};
  std::atomic<TDecoderReorder> FDecoderReorderPts{drBestEffort};
  std::atomic<TFrameDrop> FFrameDrop{fdAuto};
  std::atomic<int> FInfiniteBuffer{-1};
  std::atomic<double> FRdftSpeed{0.02};
  std::atomic<uint32_t> FBorderColor{0x000000};  // packed 0xRRGGBB
  std::atomic<uint32_t> FWaveColor{0xFFFFFF};
  std::atomic<bool> FAutoRotate{true};
  std::atomic<bool> FUseSoundTouch{true};
  std::atomic<bool> FEofOnIoEnd{true};
  std::atomic<bool> FStopOnIoError{true};
  std::atomic<bool> FEofOnReadError{true};
  std::atomic<bool> FResumeClockFromDrift{false};
  std::atomic<bool> FDeinterlace{false};
  std::atomic<bool> FVerticalFlip{false};
  std::atomic<bool> FNoAudioFilters{false};
  std::atomic<bool> FNoVideoFilters{false};
  std::atomic<bool> FOpenInCaller{false};
  std::atomic<bool> FFast{false};
  std::atomic<bool> FGenPts{false};
  std::atomic<TShowMode> FShowMode{smNone};
  std::atomic<int> FLowres{0};
  std::atomic<bool> FDisableSubtitle{false};
  std::atomic<bool> FSubclassWindow{true};
  std::atomic<bool> FSDLSetCursor{true};
  std::atomic<bool> FLoadSDL{true};
  std::atomic<int> FSeekByBytes{-1};
  std::atomic<int64_t> FPictureRingBytes{kDefaultPictureRingBytes};
  std::atomic<int> FWantedStream[AVMEDIA_TYPE_NB] = {};
  std::atomic<const AVInputFormat*> FInputFormat{nullptr};
  std::atomic<int64_t> FStartTime{AV_NOPTS_VALUE};

  static uint32_t PackColor(TRGBColor c) { return uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | c.B; }
  static TRGBColor UnpackColor(uint32_t v) {
    return TRGBColor{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  }

  // The settings that may change while playing (volume, mute, aspect ratio, speed, sync type,
  // filter texts, rebuild on seek): the playback threads read them through their context.
  TLiveSettings FLive;

  mutable rtl::TLock FSettingsLock;  // a leaf lock over the texts below
  std::string FVideoCodecName KVX_GUARDED_BY(FSettingsLock);
  std::string FAudioCodecName KVX_GUARDED_BY(FSettingsLock);
  std::string FSubtitleCodecName KVX_GUARDED_BY(FSettingsLock);
  std::wstring FFileName KVX_GUARDED_BY(FSettingsLock);  // the file opened last (Open)
  // ReportError from any thread, LoadLibraries.
  std::string FLastError KVX_GUARDED_BY(FSettingsLock);
};

class TROZorada : public TCustomPlayer {
 public:
  using TCustomPlayer::TCustomPlayer;
};
