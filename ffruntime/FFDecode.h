// The decoder component: TCustomDecoder describes one opened FFmpeg input (file size, stream
// and program counts, the number of video, audio and subtitle streams and the first of each);
// TFFDecoder is the concrete class the player owns.
//
// The player creates its decoder on the main thread and tells it, from the thread that opens
// or closes the input, which format context is open (SetFormatContext) and that none is open
// (SetFormatContext(nullptr)); the decoder is used by one thread at a time. It decodes nothing
// itself here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "ffruntime/FFBaseComponent.h"
#include "ffruntime/FFUtils.h"

class TCustomDecoder;
using TBeforeFindStreamInfoEvent =
    std::function<void(TCustomDecoder* sender, AVFormatContext* formatContext)>;

class TCustomDecoder : public TFFBaseComponent {
 public:
  explicit TCustomDecoder(TFFBaseComponent* owner = nullptr);
  ~TCustomDecoder() override;

  // Recomputes the information fields from FormatContext (all -1 without one).
  virtual void RefreshInfo();
  // Describes context from now on (nullptr: none). The same context again does nothing.
  // Raises rtl::Exception "Library %s not loaded." for the first missing decoder library,
  // before anything changes.
  virtual void SetFormatContext(AVFormatContext* context);
  // Forgets the context (closing it when the decoder owns it) and refreshes the information.
  virtual void Close();

  // True when index names a video stream; otherwise false with a message reported.
  bool IsVideoStream(int index);
  // Keeps text as LastMessage and logs it with this decoder as sender.
  void ReportMessage(int avLevel, const std::string& text);

  AVFormatContext* FormatContext() const { return FFormatContext; }
  TFFOptions& Options() { return *FOptions; }
  bool OwnsContext() const { return FOwnsContext; }
  const std::string& LastMessage() const { return FLastMessage; }
  int64_t FileSize() const { return FFileSize; }
  int32_t StreamCount() const { return FStreamCount; }
  int32_t ProgramCount() const { return FProgramCount; }
  int32_t AudioStreamCount() const { return FAudioStreamCount; }
  int32_t VideoStreamCount() const { return FVideoStreamCount; }
  int32_t SubtitleStreamCount() const { return FSubtitleStreamCount; }
  int32_t FirstAudioStream() const { return FFirstAudioStream; }
  int32_t FirstVideoStream() const { return FFirstVideoStream; }
  int32_t FirstSubtitleStream() const { return FFirstSubtitleStream; }

  // Published settings without effect in the operations used here.
  bool TriggerEventInMainThread() const { return FTriggerEventInMainThread; }
  void SetTriggerEventInMainThread(bool value) { FTriggerEventInMainThread = value; }
  const TBeforeFindStreamInfoEvent& OnBeforeFindStreamInfo() const {
    return FOnBeforeFindStreamInfo;
  }
  void SetOnBeforeFindStreamInfo(TBeforeFindStreamInfoEvent handler) {
    FOnBeforeFindStreamInfo = std::move(handler);
  }

 private:
  void RefreshFileSize();
  void CountStreams();

  // All fields: written and read by the one thread that uses the decoder at a time.
  AVFormatContext* FFormatContext = nullptr;
  std::unique_ptr<TFFOptions> FOptions;
  bool FOwnsContext = false;
  std::string FLastMessage;
  bool FTriggerEventInMainThread = true;
  TBeforeFindStreamInfoEvent FOnBeforeFindStreamInfo;
  // The information fields; -1 when nothing is open (the first-stream fields: none).
  int64_t FFileSize = -1;
  int32_t FStreamCount = -1;
  int32_t FProgramCount = -1;
  int32_t FAudioStreamCount = -1;
  int32_t FVideoStreamCount = -1;
  int32_t FSubtitleStreamCount = -1;
  int32_t FFirstAudioStream = -1;
  int32_t FFirstVideoStream = -1;
  int32_t FFirstSubtitleStream = -1;
};

class TFFDecoder : public TCustomDecoder {
 public:
  // The audio output defaults of the decoding state.
  static constexpr int kDefaultAudioChannels = 2;
  static constexpr int kDefaultAudioSampleRate = 44100;
  static constexpr AVSampleFormat kDefaultAudioSampleFormat = AV_SAMPLE_FMT_S16;

  explicit TFFDecoder(TFFBaseComponent* owner = nullptr);
  ~TFFDecoder() override;

  void RefreshInfo() override;
  void Close() override;

  TFormatConverter& Converter() { return *FConverter; }
  int AudioChannels() const { return FAudioChannels; }
  int AudioSampleRate() const { return FAudioSampleRate; }
  AVSampleFormat AudioSampleFormat() const { return FAudioSampleFormat; }

 private:
  void ResetDecodingState();

  // Written and read by the one thread that uses the decoder at a time.
  std::unique_ptr<TFormatConverter> FConverter;
  int FAudioChannels = kDefaultAudioChannels;
  int FAudioSampleRate = kDefaultAudioSampleRate;
  AVSampleFormat FAudioSampleFormat = kDefaultAudioSampleFormat;
};
