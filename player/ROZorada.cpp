// TCustomPlayer: construction, library loading, SDL set-up, the public operations (open, stop,
// pause, resume, seek, the setters, snapshot), the position reporter, error reporting and the
// playback reset; see ROZorada.h. Everything here runs on the owner's thread, except Log,
// ReportError and ReportPosition (playback threads) and StartPlayback (also the read thread).
#include "player/ROZorada.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <thread>
#include <utility>

#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/FFDecode.h"
#include "ffruntime/FFLoad.h"
#include "ffruntime/FFUtils.h"
#include "ffruntime/SDLLoader.h"
#include "ffruntime/SDLMutexLock.h"
#include "ffruntime/SyncPrimitives.h"
#include "player/clock/AccurateSeek.h"
#include "player/decode/FilterGraphs.h"
#include "player/queues/FrameQueue.h"
#include "player/clock/PlaybackClock.h"
#include "player/HandlerBoundary.h"
#include "player/HostWindowWatcher.h"
#include "player/output/PictureRing.h"
#include "player/output/VideoSurface.h"
#include "player/PlaybackControl.h"
#include "player/PlaybackState.h"
#include "player/PlayerThreads.h"
#include "player/StepOperations.h"
#include "player/base/SharedAccess.h"
#include "player/output/SoundDevice.h"
#include "player/StreamOpen.h"
#include "rtl/Bitmap.h"
#include "rtl/Format.h"
#include "rtl/Retry.h"
#include "rtl/Thread.h"
#include "rtl/SyncObjs.h"
#include "rtl/SysUtils.h"

TCustomPlayer::TCustomPlayer(TFFBaseComponent* owner)
    : TFFBaseComponent(owner),
      FSDLLoader(std::make_unique<TSDLLoader>()),
      FOptions(std::make_unique<TFFOptions>()),
      FDecoder(std::make_unique<TFFDecoder>()),
      FPlayLock(std::make_unique<TMutex>()),
      FEventLock(std::make_unique<TMutex>()),
      FSeekDoneEvent(std::make_unique<rtl::TEvent>(true, true)),
      FFrameDecodedEvent(std::make_unique<rtl::TEvent>(true, true)),
      FEventPending(std::make_unique<rtl::TEvent>(true, false)),
      FSnapshotConverter(std::make_unique<TFormatConverter>()),
      FSnapshotScaler(std::make_unique<TBitmapScaler>()),
      FStepHandOff(std::make_unique<TStepHandOff>()) {
  InitFlushPacket();
  ResetPlayback();
  ResetUserOptions();
}

TCustomPlayer::~TCustomPlayer() {
  OnPosition = nullptr;
  OnState = nullptr;
  OnAudioHook = nullptr;
  OnVideoHook = nullptr;
  OnFrameHook = nullptr;
  Stop(true);
  ClearNotifications(this);
  FreeEventThread(this);
  JoinPlayThread(this);
  JoinFinishedReadThreads();
  ClosePlayer();
  if (FSDL.IsComplete()) SoundDeviceCloseUnused(FSDL);
  UnguardHostWindow(FGuardedWindow);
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
  rtl::TLockGuard lock(FSettingsLock);
  return FLastError;
}

void TCustomPlayer::SetLastError(const std::string& value) {
  rtl::TLockGuard lock(FSettingsLock);
  FLastError = value;
}

bool TCustomPlayer::IsPaused() const {
  TPlaybackState* is = FState;
  return !is || LoadShared(is->Paused) != 0;
}

int64_t TCustomPlayer::InputDuration() const {
  TPlaybackState* is = FState;
  return is && is->Duration > 0 ? is->Duration : -1;
}

bool TCustomPlayer::EndReported() const {
  TPlaybackState* is = FState;
  return is && LoadShared(is->EndReported) != 0;
}

void TCustomPlayer::SetPlaybackSpeed(double speed) {
  FLive.SetPlaybackSpeed(speed);
  // Re-anchored at its current value: a speed applied to the time since the clock was last set
  // would make it jump (by seconds when it was set long ago).
  if (TPlaybackState* is = FState) ClockSetSpeed(&is->ExtClock, speed);
}

void TCustomPlayer::SetSyncType(TSyncClock type) {
  FLive.SetSyncType(type);
  if (TPlaybackState* is = FState) {
    // The external clock runs on by itself while another clock leads; taking the lead, it starts
    // where the leading clock is, so that the pictures do not jump to catch up with it.
    const double master = MasterClock(is);
    if (type == scExternal && !std::isnan(master))
      ClockSet(&is->ExtClock, master, LoadShared(is->ExtClock.Serial));
    StoreShared(is->SyncType, type);
    StoreShared(is->MasterSyncCached, 0);
  }
}

std::string TCustomPlayer::VideoFilters() const { return FLive.VideoFilters(); }
void TCustomPlayer::SetVideoFilters(const std::string& value) { FLive.SetVideoFilters(value); }
std::string TCustomPlayer::AudioFilters() const { return FLive.AudioFilters(); }
void TCustomPlayer::SetAudioFilters(const std::string& value) { FLive.SetAudioFilters(value); }
std::string TCustomPlayer::VideoCodecName() const {
  rtl::TLockGuard lock(FSettingsLock);
  return FVideoCodecName;
}
void TCustomPlayer::SetVideoCodecName(const std::string& value) {
  rtl::TLockGuard lock(FSettingsLock);
  FVideoCodecName = value;
}
std::string TCustomPlayer::AudioCodecName() const {
  rtl::TLockGuard lock(FSettingsLock);
  return FAudioCodecName;
}
void TCustomPlayer::SetAudioCodecName(const std::string& value) {
  rtl::TLockGuard lock(FSettingsLock);
  FAudioCodecName = value;
}
std::string TCustomPlayer::SubtitleCodecName() const {
  rtl::TLockGuard lock(FSettingsLock);
  return FSubtitleCodecName;
}
void TCustomPlayer::SetSubtitleCodecName(const std::string& value) {
  rtl::TLockGuard lock(FSettingsLock);
  FSubtitleCodecName = value;
}
std::wstring TCustomPlayer::FileName() const {
  rtl::TLockGuard lock(FSettingsLock);
  return FFileName;
}

bool TCustomPlayer::Opening() const {
  return FLifecycle.OpenInProgress() || (FLifecycle.Phase() == phStopping && !FState.load());
}

void TCustomPlayer::ClosePlayer() {
  if (TPlaybackState* is = FState) {
    PlaybackStateClose(is);
    FLifecycle.MoveTo(phIdle, [this] {
      FState = nullptr;
      FReadState = nullptr;
    });
    PlaybackStateRelease(is);
    // Before the next file the sound device stays open: its close waits out a device buffer.
    if (FLifecycle.StopForReopen())
      QuitSDLKeepingSound(FSDL);
    else if (FSDL.SDL_Quit)
      FSDL.SDL_Quit();
  } else if (const TPlayerPhase phase = FLifecycle.Phase();
             phase != phOpening && phase != phFailing) {
    // Nothing left to close: a stopped start or a close the stop wait made ends here too (an
    // open in progress is ended by its own failure path).
    FLifecycle.MoveTo(phIdle);
  }
  ResetPlayback();
  if (ff::av_log) ff::av_log(nullptr, AV_LOG_QUIET, "%s", "");
}

void TCustomPlayer::RunAudioHook(int64_t pts, uint8_t* samples, int size, int rate, int channels) {
  if (!AudioHook() || !OnAudioHook || !FState) return;
  CallHandler(this, "OnAudioHook", [&] { OnAudioHook(this, pts, samples, size, rate, channels); });
}

void TCustomPlayer::PictureShown(double pts, int32_t serial, double audioClock) {
  const int64_t at = ff::av_gettime_relative();
  FStatistics.NoteShown(pts, serial, at);
  if (OnPictureShown)
    CallHandler(this, "OnPictureShown", [&] { OnPictureShown(this, pts, audioClock, at); });
}

void TCustomPlayer::ReportChosenPosition() {
  FLastPositionGeneration = -1;
  ReportPosition();
}

void TCustomPlayer::WakePlayLoop() { FStepHandOff->Wake(); }

bool TCustomPlayer::VideoHookActive() const { return VideoHook() && OnVideoHook; }

bool TCustomPlayer::FrameHookActive() const { return FrameHook() && OnFrameHook; }

bool TCustomPlayer::RunVideoHook(rtl::TBitmap* bitmap, int64_t position, bool* update) {
  if (!VideoHookActive()) return false;
  return CallHandler(this, "OnVideoHook", [&] { OnVideoHook(this, bitmap, position, *update); });
}

void TCustomPlayer::RunFrameHook(TAVPicture* picture, AVPixelFormat format, int width, int height,
                                 int64_t position) {
  if (!FrameHookActive()) return;
  CallHandler(this, "OnFrameHook",
              [&] { OnFrameHook(this, picture, format, width, height, position); });
}

void TCustomPlayer::PlayStateChanged(TPlayState state) { ReportPlayState(this, state); }

void TCustomPlayer::Log(TLogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogLine(level, format, args);
  va_end(args);
}

void TCustomPlayer::LogLine(TLogLevel level, const char* format, va_list args) {
  FFLogger()->LogFormatV(this, level, format, args);
}

void TCustomPlayer::ResetPlayback() {
  FVideoOutput.Screen = nullptr;
  FPlayState = psStop;
  FLastPosition = AV_NOPTS_VALUE;
  for (std::atomic<int>& wanted : FWantedStream) wanted = -1;
  FSeekByBytes = -1;
  FVideoOutput.OverlayWidth = FVideoOutput.OverlayHeight = 0;
  FSeeking = false;
  FSeekDoneEvent->SetEvent();
}

void TCustomPlayer::ResetUserOptions() {
  FInputFormat = nullptr;
  FStartTime = AV_NOPTS_VALUE;
  SetVideoCodecName("");
  SetAudioCodecName("");
  SetSubtitleCodecName("");
  if (FFLoader()->AllLoaded(PlayerLibraries)) FOptions->Init();
}

TPlaybackContext TCustomPlayer::TakePlaybackContext() {
  TPlaybackContext context;
  context.SDL = FSDL;
  context.FlushPacket = &FFlushPacket;
  context.Live = &FLive;
  context.Video = &FVideoOutput;
  context.StepHandOff = FStepHandOff.get();
  context.Events = this;
  context.Statistics = &FStatistics;
  context.FrameDecoded = FFrameDecodedEvent.get();
  context.Seeking = &FSeeking;
  context.SeekDone = FSeekDoneEvent.get();
  context.IoStartTime = &FIoStartTime;
  TPlaybackSettings& s = context.Settings;
  s.StartTime = FStartTime.exchange(AV_NOPTS_VALUE);
  s.InputFormat = FInputFormat.exchange(nullptr);
  {
    rtl::TLockGuard lock(FSettingsLock);
    s.VideoCodecName = std::exchange(FVideoCodecName, std::string());
    s.AudioCodecName = std::exchange(FAudioCodecName, std::string());
    s.SubtitleCodecName = std::exchange(FSubtitleCodecName, std::string());
  }
  s.DisableAudio = DisableAudio();
  s.DisableVideo = DisableVideo();
  s.DisableSubtitle = DisableSubtitle();
  s.DisableDisplay = DisableDisplay();
  for (int type = 0; type < AVMEDIA_TYPE_NB; ++type)
    s.WantedStream[type] = WantedStream(static_cast<AVMediaType>(type));
  s.ShowMode = ShowMode();
  s.SeekByBytes = SeekByBytes();
  s.InfiniteBuffer = InfiniteBuffer();
  s.Fast = Fast();
  s.GenPts = GenPts();
  s.EofOnIoEnd = EofOnIoEnd();
  s.StopOnIoError = StopOnIoError();
  s.EofOnReadError = EofOnReadError();
  s.OpenInCaller = OpenInCaller();
  s.Lowres = Lowres();
  s.DecoderReorderPts = DecoderReorderPts();
  s.FrameDrop = FrameDrop();
  s.SwsFlags = SwsFlags();
  s.AutoRotate = AutoRotate();
  s.Deinterlace = Deinterlace();
  s.VerticalFlip = VerticalFlip();
  s.NoAudioFilters = NoAudioFilters();
  s.NoVideoFilters = NoVideoFilters();
  s.SwrOptions = OptionsText(FOptions->SwrOptions);
  s.PictureRingBytes = PictureRingBytes();
  s.UseSoundTouch = UseSoundTouch();
  s.ResumeClockFromDrift = ResumeClockFromDrift();
  s.RdftSpeed = RdftSpeed();
  s.BorderColor = BorderColor();
  s.WaveColor = WaveColor();
  s.SubclassWindow = SubclassWindow();
  s.SDLSetCursor = SDLSetCursor();
  s.DefaultWidth = DefaultWidth();
  s.DefaultHeight = DefaultHeight();
  s.IoTimeout = IoTimeout();
  return context;
}

void TCustomPlayer::InitFlushPacket() {
  FFlushPacket = AVPacket{};
  FFlushPacket.pts = FFlushPacket.dts = AV_NOPTS_VALUE;
  FFlushPacket.pos = -1;
  FFlushPacket.data = reinterpret_cast<uint8_t*>(&FFlushPacket);
}

// --- Open and playback.

namespace {

// A cancelled open ends at its next input operation's look at the cancel (a start of playback
// within kStartWaitMs). Past these the stop returns and the phase tells the rest.
constexpr int kCancelWaitMs = 30000;
constexpr const char* kOpenInProgress = "Current trying open is not completed.";
// What SDL's X11 driver says when the server refused the connection.
constexpr const char* kSDLNoXDisplay = "Couldn't open X11 display";
// What SDL says when the only driver it may use (x11) cannot start.
constexpr const char* kSDLNoVideoDevice = "No available video device";

// Serialises InitSDL across every player of the process: SDL and the environment are global.
rtl::TLock& SDLInitLock() {
  static rtl::TLock lock;
  return lock;
}

// The SDL_AUDIODRIVER the process was started with (the user's or the host's choice), read
// before the player first sets the variable itself; nullptr when there was none.
const char* UserAudioDriver() {
  static const std::optional<std::string> driver = [] {
    const char* value = std::getenv("SDL_AUDIODRIVER");
    return value && *value ? std::optional<std::string>(value) : std::nullopt;
  }();
  return driver ? driver->c_str() : nullptr;
}

const char* AudioDriverName(TAudioDriver driver) {
  switch (driver) {
    case adDirectSound:
      return "pulse";
    case adWaveOut:
      return "alsa";
    case adDummy:
      return "dummy";
    case adDisk:
      return "disk";
    default:
      return UserAudioDriver();  // SDL's own choice unless the environment names one
  }
}

// SDL's complaint, made plain where its x11 driver refused to start: that happens when the X
// server cannot be reached.
std::string SDLInitError(const char* sdlError, bool display) {
  const std::string error = sdlError ? sdlError : "";
  if (!display || error != kSDLNoVideoDevice) return error;
  const char* name = std::getenv("DISPLAY");
  return error + rtl::Format(" (no X display could be opened; DISPLAY is %s)",
                             name && *name ? rtl::Format("\"%s\"", name).c_str() : "not set");
}

void SetOrRemoveEnv(const char* name, const char* value) {
  if (value)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

}  // namespace

bool TCustomPlayer::InitSDL(uintptr_t windowHandle) {
  rtl::TLockGuard guard(SDLInitLock());
  try {
    QuitSDLKeepingSound(FSDL);
  } catch (...) {
  }
  SetOrRemoveEnv("SDL_AUDIODRIVER", AudioDriverName(AudioDriver()));
  const bool display = !DisableDisplay();
  // Every display driver is X11's: left to choose, SDL falls back to its text-terminal drivers
  // without an X server and draws over the host's terminal.
  ::setenv("SDL_VIDEODRIVER", display ? "x11" : "dummy", 1);
  const bool inWindow = windowHandle != 0 && display;
  const std::string windowId = std::to_string(windowHandle);
  SetOrRemoveEnv("SDL_WINDOWID", inWindow ? windowId.c_str() : nullptr);
  // No SDL_INIT_TIMER: the player uses no SDL timer, and SDL 1.2 runs its timers in a thread
  // that wakes every millisecond.
  const uint32_t flags = SDL_INIT_VIDEO | (DisableAudio() ? 0u : uint32_t(SDL_INIT_AUDIO));
  // A busy X server refuses new connections for a moment (EAGAIN at connect, which Xlib does
  // not retry): while that is SDL's complaint, it tries again for about 5 s, as every X
  // connection here does; other failures end at once.
  if (display) PrepareForSDLConnections();
  bool ok = false;
  rtl::RetryWithPauses(rtl::kXConnectTries, rtl::kXConnectFirstPauseMs, [&] {
    ok = FSDL.SDL_Init(flags) == 0;
    const char* error = FSDL.SDL_GetError();
    if (ok || !error || !std::strstr(error, kSDLNoXDisplay)) return true;
    Log(llWarning, "SDL_Init failed (%s); trying again", error);
    return false;
  });
  if (!ok && inWindow) {
    // Two more tries with the variable put through SDL itself; then it is taken away again.
    static char variable[256];
    std::snprintf(variable, sizeof(variable), "SDL_WINDOWID=%lu",
                  static_cast<unsigned long>(windowHandle));
    for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
      FSDL.SDL_putenv(variable);
      ok = FSDL.SDL_Init(flags) == 0;
    }
    if (!ok) ::unsetenv("SDL_WINDOWID");
  }
  if (!ok) {
    ReportError(rtl::Format("Could not initialize SDL with ScreenHandle(%lu): %s",
                            static_cast<unsigned long>(windowHandle),
                            SDLInitError(FSDL.SDL_GetError(), display).c_str()),
                true);
    return false;
  }
  if (display) GuardSDLConnections(FSDL);
  char name[256];
  Log(llInfo, "using audio driver: %s",
      FSDL.SDL_AudioDriverName(name, sizeof(name)) ? name : "(none)");
  Log(llInfo, "using video driver: %s",
      FSDL.SDL_VideoDriverName(name, sizeof(name)) ? name : "(none)");
  for (uint8_t type : {SDL_ACTIVEEVENT, SDL_MOUSEMOTION, SDL_SYSWMEVENT})
    FSDL.SDL_EventState(type, SDL_IGNORE);
  return true;
}

void TCustomPlayer::JoinFinishedReadThreads() {
  // OnOpenFailed's handler runs on such a thread, or blocks it: joined by a later open.
  if (THandlerScope::Inside(this)) return;
  std::vector<SDL_Thread*> threads;
  {
    rtl::TLockGuard lock(FFinishedReadThreadsLock);
    threads.swap(FFinishedReadThreads);
  }
  for (SDL_Thread* thread : threads) FSDL.SDL_WaitThread(thread, nullptr);
}

bool TCustomPlayer::Open(const std::wstring& fileName, uintptr_t windowHandle, bool paused,
                         bool synchronous) {
  // OnOpenFailed's handler may open the next file: that open is over but for the report.
  const bool fromFailureReport = Phase() == phFailing && THandlerScope::Inside(this);
  if (Opening() && !fromFailureReport) {
    ReportError(kOpenInProgress, true);
    return false;
  }
  if (!FFLoader()->AllLoaded(PlayerLibraries)) {
    ReportError("FFmpeg libraries not loaded.", true);
    return false;
  }
  if (!FSDL.IsComplete()) {
    ReportError("SDL not loaded.", true);
    return false;
  }
  int64_t swsFlags = 0;
  if (FOptions->SwsOptionsContext &&
      ff::av_opt_get_int(FOptions->SwsOptionsContext, "sws_flags", 0, &swsFlags) >= 0)
    SetSwsFlags(swsFlags);
  FLifecycle.SetStopForReopen(true);
  StopPlayback(true, true);
  FLifecycle.SetStopForReopen(false);
  FreeEventThread(this);
  JoinPlayThread(this);
  JoinFinishedReadThreads();
  ClearNotifications(this);
  FLastPosition = AV_NOPTS_VALUE;
  // The stopped playback's notifications and the host's pending events are served before the
  // next file opens; nothing of it needs time to settle here (no window messages are in
  // flight on X11), so the next file opens at once.
  if (rtl::IsMainThread()) {
    rtl::CheckSynchronize();
    rtl::RunPumpHook();
  }
  UnguardHostWindow(FGuardedWindow);
  FGuardedWindow = 0;
  if (windowHandle && !DisableDisplay()) {
    // Guarded before SDL opens its connection (its handler then hands the errors about the
    // window on to ours); a window that is not there fails the open, as the surface would.
    GuardHostWindow(windowHandle);
    FGuardedWindow = windowHandle;
    if (ProbeHostWindow(windowHandle) == wpMissing) {
      ReportError(kVideoModeFailure, true);
      return false;
    }
  }
  if (!InitSDL(windowHandle)) return false;
  // Without display the video stream still plays on SDL's dummy driver, only nothing is drawn:
  // positions, steps and snapshots follow its pictures, and a file without sound plays too.
  if (!DisableDisplay()) {
    const SDL_VideoInfo* info = FSDL.SDL_GetVideoInfo();
    FVideoOutput.FullScreenWidth = info ? info->current_w : 0;
    FVideoOutput.FullScreenHeight = info ? info->current_h : 0;
  }
  InitFlushPacket();
  // Another open (from a handler, or another thread) got in while this one stopped the last.
  if (!FLifecycle.Move(phIdle, phOpening) &&
      !(fromFailureReport && FLifecycle.Move(phFailing, phOpening))) {
    ReportError(kOpenInProgress, true);
    return false;
  }
  FVideoOutput.WindowHandle = windowHandle;
  if (StreamOpen(this, TakePlaybackContext(), fileName, paused, synchronous)) {
    {
      rtl::TLockGuard lock(FSettingsLock);
      FFileName = fileName;
    }
    if (synchronous) StartPlayback();
    return true;
  }
  FVideoOutput.WindowHandle = 0;
  FLifecycle.MoveTo(phIdle);
  ClosePlayer();
  FSDL.SDL_Quit();
  return false;
}

void TCustomPlayer::StartPlayback() {
  TPlaybackState* is = FState;
  FDecoder->SetFormatContext(is ? is->FormatContext : nullptr);
  FOptions->Init();
  if (is && OnFileOpen) {
    DeliverNotification(this, "OnFileOpen", [this, is] {
      const int64_t duration = is->IsImageSequence ? 0 : is->Duration;
      const AVCodecContext* video = is->VideoDecoder.CodecContext;
      const bool hasVideo = is->VideoStreamIndex >= 0 && video && video->width > 0;
      int screenWidth = ScreenWidth();
      int screenHeight = ScreenHeight();
      OnFileOpen(this, duration, hasVideo ? video->width : -1, hasVideo ? video->height : -1,
                 screenWidth, screenHeight);
      SetScreenWidth(screenWidth);
      SetScreenHeight(screenHeight);
    });
  }
  // Without a size of its own the surface takes the host window's client size, this
  // playback's own (the next one asks the window again).
  int clientWidth = 0, clientHeight = 0;
  const uintptr_t window = FVideoOutput.WindowHandle;
  if (is && window && HostWindowClientSize(window, &clientWidth, &clientHeight)) {
    is->WindowWidth = clientWidth;
    is->WindowHeight = clientHeight;
  }
  StartPlayerThreads(this);
}

void TCustomPlayer::Stop(bool wait) { StopPlayback(wait, false); }

void TCustomPlayer::StopPlayback(bool wait, bool reopening) {
  // A start under way (the input is open, the playback's threads are starting, OnFileOpen may be
  // delivered through the main thread meanwhile) finishes first, or the stop would find no play
  // thread to wait for and return while the playback starts. Its own handler cannot wait for
  // it: the play loop takes the quit request posted below once it runs.
  TPlayerPhase found = FLifecycle.MoveTo(phStopping);
  if (found == phStarting && wait && !THandlerScope::Inside(this)) {
    FLifecycle.WaitUntil([](TPlayerPhase phase, bool) { return phase != phStarting; },
                         kStartWaitMs);
    found = FLifecycle.MoveTo(phStopping);
  }
  if (TPlaybackState* is = FState) {
    if (LoadShared(is->Paused)) TogglePause(this, is);
    PostQuitRequest(is);
    if (wait) {
      WaitForPlayThread(this);
      // The user's options go with the playback, except for the open that follows. Done here,
      // on the owner's thread, which alone uses the option set.
      if (!reopening) ResetUserOptions();
    }
    return;
  }
  if (found != phOpening && found != phStopping && found != phFailing) return;
  // The open in progress is cancelled (Stopping): its blocking input operations now and later.
  FIoStartTime = 0;
  if (TPlaybackState* reading = FReadState) StoreShared(reading->AbortRequest, 1);
  if (wait && !THandlerScope::Inside(this))
    FLifecycle.WaitUntil([](TPlayerPhase phase, bool) { return phase == phIdle; }, kCancelWaitMs);
}

void TCustomPlayer::Pause() {
  TPlaybackState* is = FState;
  if (!is || LoadShared(is->Paused)) return;
  TogglePause(this, is);
  ReportPlayState(this, psPause);
}

void TCustomPlayer::Resume() {
  TPlaybackState* is = FState;
  if (!is || !LoadShared(is->Paused)) return;
  ResumeFromShownPicture(this, is);
  TogglePause(this, is);
  ReportPlayState(this, psResume);
}

void TCustomPlayer::Seek(int64_t position, TSeekFlags flags, bool wait) {
  TPlaybackState* is = FState;
  if (!is || position == AV_NOPTS_VALUE) return;
  int64_t target = position;
  if (!(flags & sfByte)) {
    const AVFormatContext* ic = is->FormatContext;
    if (ic && ic->duration > 0 && ic->duration < target) target = ic->duration;
    if (ic && ic->start_time != AV_NOPTS_VALUE && ic->start_time != 0) {
      target += ic->start_time;
      // Position 0 means the first picture: half a frame earlier, so that the seek's rounding
      // cannot land on the second one.
      if (position == 0 && !(flags & sfAfter))
        target -= std::llround(is->FrameDuration / 2 * 1000000.0);
    }
  }
  RequestSeek(this, is, flags, target, 0, wait);
}

void TCustomPlayer::SetStartTime(int64_t position) {
  // While a file plays (or opens) the call is a seek in it, and the next file starts from its
  // own start; only without a playback (a failed open's report included) is it where the next
  // open starts. Also to the time of the last call: the picture shown has moved since (played
  // on, stepped, seeked otherwise), and the user asks for that time again.
  if (!FState && (!Opening() || Phase() == phFailing)) {
    FStartTime = position;
    return;
  }
  if (position != AV_NOPTS_VALUE) Seek(position, sfExact, false);
}

void TCustomPlayer::SetAspectRatio(float value) {
  if (value == FLive.AspectRatio()) return;
  FLive.SetAspectRatio(value);
  if (TPlaybackState* is = FState) PostUserEvent(is, kRedrawEvent);
}

namespace {

// The picture queue slot to snapshot, or -1: the slot last displayed while the queue still holds
// it (a slot the queue has released belongs to the decoder again, which may be filling it);
// otherwise the oldest slot the queue holds, the picture kept on screen. The caller holds
// FPlayLock, under which the play thread moves the read side.
int SnapshotSlot(TCustomPlayer* player, TFrameQueue* f) {
  int count;
  {
    TSDLMutexLock lock(player->FSDL, f->Mutex);
    count = f->Count;
  }
  if (count <= 0) return -1;
  const int displayed = LoadShared(f->DisplayedIndex);
  const int held = (displayed - f->ReadIndex + f->MaxSize) % f->MaxSize;
  return held < count ? displayed : f->ReadIndex;
}

}  // namespace

rtl::TBitmap* TCustomPlayer::GetSnapshot(int64_t* position) {
  rtl::TBitmap& bitmap = FSnapshotConverter->Bitmap();
  *position = -1;
  FSnapshotSar = AVRational{0, 1};
  // The play thread replaces overlays under the play lock; the snapshot reads one under it.
  FPlayLock->Acquire();
  TPlaybackState* is = FState;
  const AVCodecContext* video =
      is && is->VideoStreamIndex >= 0 ? is->VideoDecoder.CodecContext : nullptr;
  bitmap.CanvasLock();
  bitmap.SetSize(video ? video->width : 0, video ? video->height : 0);
  bitmap.CanvasUnlock();
  if (video) {
    for (int row = 0; row < bitmap.Height(); ++row) {
      uint8_t* line = bitmap.ScanLine(row);
      for (int x = 0; x < bitmap.Width(); ++x) line[x * rtl::TBitmap::kBytesPerPixel + 3] = 255;
    }
    const int index = SnapshotSlot(this, &is->PictureQueue);
    if (index < 0) {
      // No picture is held (a seek emptied the queue): the black picture at the last position.
      const int64_t last = FLastPosition;
      *position = last == AV_NOPTS_VALUE ? 0 : last;
      FPlayLock->Release();
      return &bitmap;
    }
    TQueuedFrame& slot = is->PictureQueue.Frames[index];
    FSnapshotSar = slot.Sar;
    // A picture without a time (or with a damaged one) is taken at the last position.
    *position = PositionMicroseconds(is, slot.Pts);
    if (*position == AV_NOPTS_VALUE) *position = std::max<int64_t>(0, FLastPosition);
    if (SDL_Overlay* overlay = slot.Overlay) {
      FSDL.SDL_LockYUVOverlay(overlay);
      TAVPicture picture;
      picture.data = {overlay->pixels[0], overlay->pixels[2], overlay->pixels[1], nullptr};
      picture.linesize = {overlay->pitches[0], overlay->pitches[2], overlay->pitches[1], 0};
      const AVPixelFormat format =
          LoadShared(slot.FullRange) ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
      if (!FSnapshotConverter->PictureToBitmap(picture, format, slot.Width, slot.Height, true))
        bitmap.SetSize(0, 0);
      FSDL.SDL_UnlockYUVOverlay(overlay);
    }
  }
  FPlayLock->Release();
  return &bitmap;
}

rtl::TBitmap* TCustomPlayer::GetDisplaySnapshot(int64_t* position) {
  rtl::TBitmap* bitmap = GetSnapshot(position);
  const int width = ShownWidth(bitmap->Width(), FSnapshotSar);
  if (width == bitmap->Width() || bitmap->Height() <= 0) return bitmap;
  if (!FSnapshotScaler->Scale(*bitmap, width)) {
    Log(llError, "%s", FSnapshotScaler->ErrorText().c_str());
    return bitmap;
  }
  return &FSnapshotScaler->Bitmap();
}

namespace {

// Every open decoder has drained at the current serial and its frames have been played.
bool StreamDrained(const TStreamDecoder& d, const TPacketQueue& packets,
                   const TFrameQueue& frames) {
  return LoadShared(d.Finished) == LoadShared(packets.Serial) && FrameQueueRemaining(&frames) <= 0;
}

// Steps back from the end show pictures the ring kept: the end is not on screen then, though
// everything has been played.
bool ShowsEarlierPicture(TPlaybackState* is) {
  return is->PictureRing && is->PictureRing->ShowsOlderPicture(LoadShared(is->VideoPackets.Serial));
}

bool PlaybackDrained(const TPlaybackState* is) {
  if (LoadShared(is->VideoStream) &&
      (LoadShared(is->SeekPictureHeld) ||
       !StreamDrained(is->VideoDecoder, is->VideoPackets, is->PictureQueue)))
    return false;
  return !LoadShared(is->AudioStream) ||
         StreamDrained(is->AudioDecoder, is->AudioPackets, is->SampleQueue);
}

// Reads a clock on a copy, so that the shared clock is never changed under its other readers. A
// clock of an older serial reads NaN: it still tells the position before the last seek, and
// posted as a position of the new serial it would hold every later one back (positions do not go
// back within a serial) until the next seek.
double ReadClock(const TPlaybackClock* source) {
  TPlaybackClock reading;
  reading.Pts = LoadShared(source->Pts);
  reading.PtsDrift = LoadShared(source->PtsDrift);
  reading.LastUpdated = LoadShared(source->LastUpdated);
  reading.Speed = LoadShared(source->Speed);
  reading.Serial = LoadShared(source->Serial);
  reading.Paused = LoadShared(source->Paused);
  reading.QueueSerial = source->QueueSerial;
  reading.SerialCheck = 1;
  return ClockGet(&reading);
}

// Headers round the durations they give (to a picture, an audio frame, a tick): played data
// that ends within this of the duration (microseconds) ends at the duration.
constexpr int64_t kEndTolerance = 250000;

// Where playback ended: the duration when the picture on screen or the sound heard reach it
// (within kEndTolerance) or nothing tells; otherwise, for a file cut short of the duration its
// header gives, the position of that picture or sound, whichever is later: it stays there.
int64_t PlayedEnd(const TPlaybackState* is) {
  int64_t shown = AV_NOPTS_VALUE;    // the last picture's own time, or the sound heard
  int64_t reached = AV_NOPTS_VALUE;  // the end of that picture, or the sound heard
  const auto later = [](int64_t a, int64_t b) { return a == AV_NOPTS_VALUE ? b : std::max(a, b); };
  if (PicturesFromInput(is) && LoadShared(is->PictureShown)) {
    const double pts = LoadShared(is->ShownPicturePts);
    shown = PositionMicroseconds(is, pts);
    reached = PositionMicroseconds(is, pts + is->FrameDuration);
  }
  if (LoadShared(is->AudioStream) && LoadShared(is->AudioClockState) == acValid) {
    const int64_t heard = PositionMicroseconds(is, ReadClock(&is->AudClock));
    if (heard != AV_NOPTS_VALUE) {
      shown = later(shown, heard);
      reached = later(reached, heard);
    }
  }
  if (is->Duration > 0 && (reached == AV_NOPTS_VALUE || reached >= is->Duration - kEndTolerance))
    return is->Duration;
  return shown;
}

}  // namespace

// Posts the position a clock reading stands for, unless the reading is no time (NaN), it is
// within 20 ms of the last one, or it would go back within one seek generation.
void TCustomPlayer::PostClockPosition(TPlaybackState* is, bool fromAudio, double clock) {
  // A clock still before the input's start (the audio clock counts the device buffers back)
  // is no position a user could seek to: it reads as the start.
  const int64_t reading = PositionMicroseconds(is, clock);
  if (reading == AV_NOPTS_VALUE) return;
  int64_t position = std::max<int64_t>(0, reading);
  const int64_t audioDuration = LoadShared(is->AudioDuration);
  if (fromAudio && audioDuration > 0 && position >= audioDuration && is->Duration > position)
    position = is->Duration;
  // Once the end has been reported the position stays there (until a seek clears the report).
  if (LoadShared(is->EndReported)) return;
  if (is->Duration > 0 && position >= is->Duration) {
    position = is->Duration;
    if (FLastPosition != position) FLastPosition = 0;
  }
  // Within one seek generation positions only go forward: when the reporter changes from the
  // audio clock to the video clock, the pictures may still be behind the sound.
  const bool video = LoadShared(is->VideoStream) != nullptr;
  const int32_t generation = LoadShared(video ? is->VideoPackets.Serial : is->AudioPackets.Serial);
  const int64_t last = FLastPosition;
  const bool backwards =
      last != AV_NOPTS_VALUE && position < last && generation == FLastPositionGeneration;
  if (!backwards && (last == AV_NOPTS_VALUE || std::llabs(last - position) > 20000)) {
    FLastPosition = position;
    FLastPositionGeneration = generation;
    if (OnPosition) PostNotification(this, {nkPosition, 0, position});
  }
}

void TCustomPlayer::ReportPosition() {
  TPlaybackState* is = FState;
  if (!is || is->IsImageSequence) return;
  const bool video = LoadShared(is->VideoStream) != nullptr;
  const bool audio = LoadShared(is->AudioStream) != nullptr;
  // Paused, the picture on screen is the position (the sound stands still, and after a seek its
  // clock is not set again until playing); playing, the sound leads until the seek's pictures
  // follow.
  const TPlaybackClock* source;
  if (video && (!audio || LoadShared(is->Paused) || LoadShared(is->PicturesSinceSeek) > 1))
    source = &is->VidClock;
  else if (LoadShared(is->AudioClockState) == acValid)
    source = &is->AudClock;
  else
    return;
  // The audio clock is marked valid when its first chunk is decoded and set once the chunk is in
  // the device: in between it reads NaN, which is no position yet (not the start), and
  // PostClockPosition posts nothing for it.
  PostClockPosition(is, source == &is->AudClock, ReadClock(source));
  if (!is->IsCaptureDevice && !LoadShared(is->EndReported) && LoadShared(is->InputExhausted) &&
      PlaybackDrained(is) && !ShowsEarlierPicture(is) && ReplaceShared(is->EndReported, 0, 1)) {
    // The end is reported once, when the last picture and sample are out, where they end; the
    // play thread and a draining video decoder may both get here, the first to mark it reports.
    const int64_t end = PlayedEnd(is);
    if (end != AV_NOPTS_VALUE && FLastPosition != end) {
      FLastPosition = end;
      if (OnPosition) PostNotification(this, {nkPosition, 0, end});
    }
    ReportPlayState(this, psEnd);
  }
}
