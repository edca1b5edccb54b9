// The decoder component. See FFDecode.h for threads.
#include "ffruntime/FFDecode.h"

#include <algorithm>

#include "ffruntime/FFBindings.h"
#include "ffruntime/FFLoad.h"
#include "ffruntime/FFLog.h"
#include "ffruntime/UnicodeProtocol.h"
#include "ffruntime/Utilities.h"
#include "rtl/Format.h"

namespace {

// Relies on first starting at -1: with audio streams at 1 and 3, count ends at 2 and first stays
// 1.
void CountStream(int32_t index, int32_t& count, int32_t& first) {
  ++count;
  if (first < 0) first = index;
}

}  // namespace

TCustomDecoder::TCustomDecoder(TFFBaseComponent* owner)
    : TFFBaseComponent(owner), FOptions(std::make_unique<TFFOptions>()) {
  TCustomDecoder::RefreshInfo();
}

TCustomDecoder::~TCustomDecoder() { TCustomDecoder::Close(); }

void TCustomDecoder::SetFormatContext(AVFormatContext* context) {
  if (context == FFormatContext) return;
  // Checked before Close, so a raise leaves the old context and its information in place. This
  // also holds when context is nullptr.
  FFLoader()->RequireLoaded(DecoderLibraries);
  Close();
  // Cleared only after Close, which reads the flag to decide the old context's fate; the new
  // context stays the caller's to free.
  FOwnsContext = false;
  FFormatContext = context;
  RefreshInfo();
}

void TCustomDecoder::Close() {
  if (FFormatContext) {
    if (FOwnsContext) UnicodeCloseInput(&FFormatContext);
    FFormatContext = nullptr;
  }
  RefreshInfo();
}

void TCustomDecoder::RefreshInfo() {
  // Everything goes back to -1 first, because CountStream keeps a first index that is already set.
  FFileSize = -1;
  FStreamCount = FProgramCount = -1;
  FAudioStreamCount = FVideoStreamCount = FSubtitleStreamCount = -1;
  FFirstAudioStream = FFirstVideoStream = FFirstSubtitleStream = -1;
  if (!FFormatContext) return;
  RefreshFileSize();
  CountStreams();
}

void TCustomDecoder::RefreshFileSize() {
  const bool noFile = FFormatContext->iformat && (FFormatContext->iformat->flags & AVFMT_NOFILE);
  // With a context open, an unknown size is 0, not -1.
  FFileSize = 0;
  // avio_size returns a negative error for input without a known size, such as a live stream; the
  // clamp turns it into 0, which leads to the lookup by file name below.
  if (!noFile && FFormatContext->pb)
    FFileSize = std::max<int64_t>(ff::avio_size(FFormatContext->pb), 0);
  if (FFileSize <= 0 && FFormatContext->url) {
    const std::wstring fileName = URLToFileName(FFormatContext->url);
    if (!fileName.empty() && FileExistsW(fileName)) FFileSize = FileSizeW(fileName);
  }
}

void TCustomDecoder::CountStreams() {
  FStreamCount = static_cast<int32_t>(FFormatContext->nb_streams);
  FProgramCount = static_cast<int32_t>(FFormatContext->nb_programs);
  // Counts restart at 0 while the first indexes stay -1, so a file without subtitles reports count
  // 0 and first -1.
  FAudioStreamCount = FVideoStreamCount = FSubtitleStreamCount = 0;
  for (int32_t i = 0; i < FStreamCount; ++i) {
    switch (FFormatContext->streams[i]->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        CountStream(i, FVideoStreamCount, FFirstVideoStream);
        break;
      case AVMEDIA_TYPE_AUDIO:
        CountStream(i, FAudioStreamCount, FFirstAudioStream);
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        CountStream(i, FSubtitleStreamCount, FFirstSubtitleStream);
        break;
      default:
        break;
    }
  }
}

bool TCustomDecoder::IsVideoStream(int index) {
  if (!FFormatContext) {
    ReportMessage(AV_LOG_WARNING, "file not loaded.");
    return false;
  }
  // FStreamCount dates from the last RefreshInfo, so a stream that the demuxer adds later is
  // rejected until the next refresh.
  if (index < 0 || index >= FStreamCount) {
    ReportMessage(AV_LOG_ERROR, rtl::Format("stream index #%d is invalid.", index));
    return false;
  }
  return FFormatContext->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
}

void TCustomDecoder::ReportMessage(int avLevel, const std::string& text) {
  FLastMessage = text;
  FFLogger()->LogMessage(this, FromAVLevel(avLevel), text);
}

// ---- TFFDecoder ----

TFFDecoder::TFFDecoder(TFFBaseComponent* owner)
    : TCustomDecoder(owner), FConverter(std::make_unique<TFormatConverter>()) {}

// The base destructor closes again, but then finds no context and only resets the information.
TFFDecoder::~TFFDecoder() { TFFDecoder::Close(); }

void TFFDecoder::RefreshInfo() { TCustomDecoder::RefreshInfo(); }

// Virtual, so SetFormatContext also comes through here and each change of context starts from the
// default audio format.
void TFFDecoder::Close() {
  ResetDecodingState();
  TCustomDecoder::Close();
}

void TFFDecoder::ResetDecodingState() {
  FAudioChannels = kDefaultAudioChannels;
  FAudioSampleRate = kDefaultAudioSampleRate;
  FAudioSampleFormat = kDefaultAudioSampleFormat;
}
