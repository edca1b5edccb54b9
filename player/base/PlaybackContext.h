// What the playback units below the component get from it, and the one way they speak back.
//
// The component makes a TPlaybackContext at every open and the playback state owns it until the
// state is freed. It carries the SDL function table, the flush packet's identity, a copy of the
// user's settings taken at that open (TPlaybackSettings: nothing a playback thread decides for
// one file is ever written back into the user's properties), the few settings that may change
// while playing (TLiveSettings, owned by the component, which outlives every state) and the
// events by which the units report upwards (IPlaybackEvents, which the component implements).
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "ffruntime/FFLog.h"
#include "ffruntime/FFUtils.h"
#include "player/base/PlaybackData.h"
#include "player/base/PlaybackCounters.h"
#include "player/base/SDLFunctionTable.h"

#include "rtl/SyncObjs.h"

enum TPlayState : uint8_t { psPlay, psPause, psResume, psStep, psStop, psEnd };
using TAudioVolume = uint8_t;
inline constexpr TAudioVolume kMaxAudioVolume = 128;

struct TVideoOutput;
class TStepHandOff;

struct TRGBColor {
  uint8_t R, G, B;
};

// The user's settings a playback reads, as they stood when its open began. Plain values, written
// once by the owner's thread before any playback thread starts, read-only afterwards.
struct TPlaybackSettings {
  // Per open: where it starts (AV_NOPTS_VALUE: at the input's start), the input format and the
  // forced decoder names (empty: by codec id). The component hands them to one open only.
  int64_t StartTime = AV_NOPTS_VALUE;
  const AVInputFormat* InputFormat = nullptr;
  std::string VideoCodecName;
  std::string AudioCodecName;
  std::string SubtitleCodecName;
  // Streams and what is shown.
  bool DisableAudio = false;
  bool DisableVideo = false;
  bool DisableSubtitle = false;
  bool DisableDisplay = false;
  int WantedStream[AVMEDIA_TYPE_NB] = {-1, -1, -1, -1, -1};
  TShowMode ShowMode = smNone;
  // Reading and seeking: -1 decides at open.
  int SeekByBytes = -1;
  int InfiniteBuffer = -1;
  bool Fast = false;
  bool GenPts = false;
  bool EofOnIoEnd = true;
  bool StopOnIoError = true;
  bool EofOnReadError = true;
  bool OpenInCaller = false;
  int Lowres = 0;
  // Decoding and filtering.
  TDecoderReorder DecoderReorderPts = drBestEffort;
  TFrameDrop FrameDrop = fdAuto;
  int64_t SwsFlags = 0;
  bool AutoRotate = true;
  bool Deinterlace = false;
  bool VerticalFlip = false;
  bool NoAudioFilters = false;
  bool NoVideoFilters = false;
  std::string SwrOptions;  // the resampler's options as "key=value:key=value"
  int64_t PictureRingBytes = 0;
  // Output.
  bool UseSoundTouch = true;
  bool ResumeClockFromDrift = false;
  double RdftSpeed = 0.02;
  TRGBColor BorderColor{0, 0, 0};
  TRGBColor WaveColor{255, 255, 255};
  bool SubclassWindow = true;
  bool SDLSetCursor = true;
  int DefaultWidth = 640;
  int DefaultHeight = 480;
  int IoTimeout = 0;  // milliseconds
};

// The settings that may change while playing: written by the owner's thread at any time, read by
// the playback threads at each use. Scalars are atomics; the filter texts, which a graph rebuild
// picks up, are guarded by FTextLock (a leaf lock).
class TLiveSettings {
 public:
  TAudioVolume AudioVolume() const { return FAudioVolume; }
  void SetAudioVolume(TAudioVolume value) {
    FAudioVolume = value < kMaxAudioVolume ? value : kMaxAudioVolume;
  }
  bool Mute() const { return FMute; }
  void SetMute(bool value) { FMute = value; }
  float AspectRatio() const { return FAspectRatio; }
  void SetAspectRatio(float value) { FAspectRatio = value; }
  double PlaybackSpeed() const { return FPlaybackSpeed; }
  void SetPlaybackSpeed(double value) { FPlaybackSpeed = value; }
  TSyncClock SyncType() const { return FSyncType; }
  void SetSyncType(TSyncClock value) { FSyncType = value; }
  std::string VideoFilters() const;
  void SetVideoFilters(const std::string& value);
  std::string AudioFilters() const;
  void SetAudioFilters(const std::string& value);
  // Whether every seek lands exactly on its target (also a seek that does not ask for it).
  bool AccurateSeek() const { return FAccurateSeek; }
  void SetAccurateSeek(bool value) { FAccurateSeek = value; }
  // Whether a seek rebuilds the filter graphs.
  bool RebuildFiltersOnSeek() const { return FRebuildFiltersOnSeek; }
  void SetRebuildFiltersOnSeek(bool value) { FRebuildFiltersOnSeek = value; }
  // The surface's size: full screen (the display's), or the size asked for (0 x 0: none); a
  // surface opened after a change takes it.
  bool FullScreen() const { return FFullScreen; }
  void SetFullScreen(bool value) { FFullScreen = value; }
  int ScreenWidth() const { return FScreenWidth; }
  void SetScreenWidth(int value) { FScreenWidth = value; }
  int ScreenHeight() const { return FScreenHeight; }
  void SetScreenHeight(int value) { FScreenHeight = value; }

 private:
  std::atomic<TAudioVolume> FAudioVolume{kMaxAudioVolume};
  std::atomic<bool> FMute{false};
  std::atomic<float> FAspectRatio{0.0f};
  std::atomic<double> FPlaybackSpeed{1.0};
  std::atomic<TSyncClock> FSyncType{scAudio};
  std::atomic<bool> FRebuildFiltersOnSeek{false};
  std::atomic<bool> FAccurateSeek{false};
  std::atomic<bool> FFullScreen{false};
  std::atomic<int> FScreenWidth{0};
  std::atomic<int> FScreenHeight{0};
  mutable rtl::TLock FTextLock;
  std::string FVideoFilters KVX_GUARDED_BY(FTextLock);
  std::string FAudioFilters KVX_GUARDED_BY(FTextLock);
};

// How the playback units report to the component above them. Each call names the threads that
// make it; the component answers on that thread (or hands the work to its own threads).
class IPlaybackEvents {
 public:
  // One line through the log bridge (any thread).
  virtual void LogLine(TLogLevel level, const char* format, va_list args) = 0;
  // A failure: logged at llError; keep also stores it as the last error (any thread).
  virtual void ReportError(const std::string& message, bool keep) = 0;
  // The clocks have moved: post the position, and the end once everything is out (play thread,
  // or the video decoder thread while it drains).
  virtual void ReportPosition() = 0;
  // A step showed a picture the user chose: post its position though it lies before the last
  // one posted (play thread).
  virtual void ReportChosenPosition() = 0;
  // An event was posted to the play thread: its loop's sleep ends so that it is seen at once
  // (any thread).
  virtual void WakePlayLoop() = 0;
  // The input and its streams are open: start the playback (the thread that opened the input).
  virtual void StartPlayback() = 0;
  // The playback has ended by itself (window gone, a failure, a quit): close it (play thread).
  virtual void ClosePlayer() = 0;
  // A chunk of sound about to be played, pts in microseconds from the input's start: the owner's
  // audio hook may change the samples in place (SDL's audio thread).
  virtual void RunAudioHook(int64_t pts, uint8_t* samples, int size, int rate, int channels) = 0;
  // A new picture (pts in seconds, of serial) is on screen, audioClock the audio clock now (NaN
  // without audio): counted, and told to the owner (play thread).
  virtual void PictureShown(double pts, int32_t serial, double audioClock) = 0;
  // Whether the owner's video hook, and its frame hook, are set and switched on (video decoder
  // thread; the play thread before it shows a picture of the ring again).
  virtual bool VideoHookActive() const = 0;
  virtual bool FrameHookActive() const = 0;
  // The owner's video hook on the picture as a bitmap, position in microseconds from the input's
  // start; *update: whether the owner wants the bitmap written back. False when the hook is not
  // active or failed (video decoder thread).
  virtual bool RunVideoHook(rtl::TBitmap* bitmap, int64_t position, bool* update) = 0;
  // The owner's frame hook on the overlay's planes, which it may change (video decoder thread).
  virtual void RunFrameHook(TAVPicture* picture, AVPixelFormat format, int width, int height,
                            int64_t position) = 0;
  // The playback's state has changed (psPause, psEnd, ...): the owner is told (any playback
  // thread; the report is posted, never delivered on the calling thread).
  virtual void PlayStateChanged(TPlayState state) = 0;

 protected:
  ~IPlaybackEvents() = default;
};

// Everything a playback's units use from above, made by the component at open (owner's thread)
// and owned by the playback state; read-only once the playback's threads run.
struct TPlaybackContext {
  TSDLFunctionTable SDL;                  // a copy of the component's loaded table
  const AVPacket* FlushPacket = nullptr;  // its put into a queue starts a new serial
  TPlaybackSettings Settings;
  TLiveSettings* Live = nullptr;
  TVideoOutput* Video = nullptr;        // the component's surface and window (play thread)
  TStepHandOff* StepHandOff = nullptr;  // the component's frame-step hand-off
  IPlaybackEvents* Events = nullptr;

  TPlaybackCounters* Statistics = nullptr;  // the component's, over its whole life
  // The component's seek hand-off (it outlives every state): FrameDecoded is set once a picture
  // of the current generation is decoded (or none will come), and the owner's seek waits on it;
  // Seeking is true from the owner's seek until its picture is decoded.
  rtl::TEvent* FrameDecoded = nullptr;
  std::atomic<bool>* Seeking = nullptr;
  rtl::TEvent* SeekDone = nullptr;  // set by the read thread once a seek request is carried out
  // When the blocking input operation under way began (av_gettime_relative, INT64_MAX: none):
  // the component's input interrupt bounds it by the I/O time-out.
  std::atomic<int64_t>* IoStartTime = nullptr;

  // The flush packet itself (a put), and a packet taken from a queue that stands for it (a get
  // hands out a copy whose data points at the flush packet).
  bool IsFlushPacket(const AVPacket* packet) const { return packet == FlushPacket; }
  bool CarriesFlush(const AVPacket& packet) const {
    return FlushPacket && packet.data == FlushPacket->data;
  }
  void Log(TLogLevel level, const char* format, ...) const __attribute__((format(printf, 3, 4)));
  void ReportError(const std::string& message, bool keep) const;
};

// The state's file name as UTF-8, for messages.
std::string FileNameOf(const TPlaybackState* is);
