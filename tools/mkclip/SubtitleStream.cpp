// Subtitle streams for kvx-mkclip (see SubtitleStream.h).
#include "tools/mkclip/SubtitleStream.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "tools/mkclip/PicturePainter.h"

namespace mkclip {
namespace {

constexpr AVRational kMilliseconds{1, 1000};
constexpr double kCuePeriod = 2.0;
constexpr double kCueOffset = 0.5;
constexpr double kCueLength = 1.0;
constexpr int kEncodeBufferSize = 1 << 20;
// The bitmap: a quarter of the width in from the left, in the lower middle of the picture.
constexpr double kBitmapTop = 0.66;
constexpr double kBitmapHeight = 0.12;
constexpr uint8_t kTransparent = 0;
constexpr uint8_t kInk = 1;
constexpr uint32_t kPalette[4] = {0x00000000, 0xFFFFFFFF, 0xFF000000, 0xFF808080};

const AVCodec* DvdEncoder() {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
  if (!codec) throw std::runtime_error("this FFmpeg has no DVD subtitle encoder");
  return codec;
}

int64_t Ms(double seconds) { return static_cast<int64_t>(seconds * 1000 + 0.5); }

// Common to both kinds: the cue schedule and packet timing.
class CueWriter : public StreamWriter {
 public:
  explicit CueWriter(int cues) : cues_(cues) {}
  double NextTime() const override { return next_ < cues_ ? CueStart(next_) : kNoMoreData; }
  void WriteNext(const PacketSink& sink) override {
    fflink::TPacketPtr packet(av_packet_alloc());
    if (!packet) throw std::runtime_error("out of memory");
    Fill(packet.get(), next_);
    packet->pts = packet->dts = Ms(CueStart(next_));
    packet->duration = Ms(CueEnd(next_)) - Ms(CueStart(next_));
    packet->stream_index = StreamIndex();
    packet->flags |= AV_PKT_FLAG_KEY;
    ++next_;
    sink(packet.get(), kMilliseconds);
  }
  void Finish(const PacketSink&) override {}

 protected:
  virtual void Fill(AVPacket* packet, int cue) = 0;
  virtual int StreamIndex() const = 0;

 private:
  int cues_;
  int next_ = 0;
};

class DvdSubtitleWriter final : public CueWriter {
 public:
  DvdSubtitleWriter(const ClipOptions& clip, AVFormatContext* output)
      : CueWriter(clip.dvdSubtitles), encoder_(DvdEncoder(), output) {
    AVCodecContext* context = encoder_.Context();
    context->width = clip.width;
    context->height = clip.height;
    context->time_base = kMilliseconds;
    encoder_.Open(nullptr);
    area_ = {clip.width / 4, static_cast<int>(kBitmapTop * clip.height), (clip.width / 2) & ~1,
             std::max(2, static_cast<int>(kBitmapHeight * clip.height) & ~1)};
  }

 protected:
  void Fill(AVPacket* packet, int cue) override {
    std::vector<uint8_t> indices(static_cast<size_t>(area_.width) * area_.height, kTransparent);
    DrawNumber(cue + 1, {0, 0, area_.width, area_.height}, [&](const Rect& r) {
      for (int y = std::max(0, r.y); y < std::min(area_.height, r.y + r.height); ++y)
        std::memset(&indices[static_cast<size_t>(y) * area_.width + r.x], kInk, r.width);
    });
    AVSubtitleRect rect{};
    rect.type = SUBTITLE_BITMAP;
    rect.x = area_.x;
    rect.y = area_.y;
    rect.w = area_.width;
    rect.h = area_.height;
    rect.nb_colors = 4;
    rect.data[0] = indices.data();
    rect.linesize[0] = area_.width;
    rect.data[1] = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(kPalette));
    rect.linesize[1] = sizeof kPalette;
    AVSubtitleRect* rects[1] = {&rect};
    AVSubtitle subtitle{};
    subtitle.num_rects = 1;
    subtitle.rects = rects;
    subtitle.pts = av_rescale_q(Ms(CueStart(cue)), kMilliseconds, AV_TIME_BASE_Q);
    subtitle.end_display_time = static_cast<uint32_t>(Ms(kCueLength));
    std::vector<uint8_t> buffer(kEncodeBufferSize);
    const int size = Check(avcodec_encode_subtitle(encoder_.Context(), buffer.data(), kEncodeBufferSize, &subtitle),
                           "dvdsub");
    Check(av_new_packet(packet, size), "subtitle packet");
    std::memcpy(packet->data, buffer.data(), size);
  }
  int StreamIndex() const override { return encoder_.Stream()->index; }

 private:
  Encoder encoder_;
  Rect area_{};
};

class TextSubtitleWriter final : public CueWriter {
 public:
  TextSubtitleWriter(const ClipOptions& clip, AVFormatContext* output)
      : CueWriter(clip.textSubtitles), stream_(avformat_new_stream(output, nullptr)) {
    if (!stream_) throw std::runtime_error("out of memory");
    stream_->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    stream_->codecpar->codec_id = TextSubtitleCodec(output->oformat);
    stream_->time_base = kMilliseconds;
  }

 protected:
  void Fill(AVPacket* packet, int cue) override {
    const std::string text = std::to_string(cue + 1);
    Check(av_new_packet(packet, static_cast<int>(text.size())), "subtitle packet");
    std::memcpy(packet->data, text.data(), text.size());
  }
  int StreamIndex() const override { return stream_->index; }

 private:
  AVStream* stream_;
};

}  // namespace

double CueStart(int cue) { return kCuePeriod * cue + kCueOffset; }
double CueEnd(int cue) { return CueStart(cue) + kCueLength; }

std::string CueList(int cues) {
  std::string list;
  for (int k = 0; k < cues; ++k) {
    char text[48];
    std::snprintf(text, sizeof text, "%s%.1f-%.1f", k ? "," : "", CueStart(k), CueEnd(k));
    list += text;
  }
  return list;
}

AVCodecID TextSubtitleCodec(const AVOutputFormat* format) {
  const std::string name = format->name;
  if (name == "webm") return AV_CODEC_ID_WEBVTT;
  if (name == "matroska") return AV_CODEC_ID_SUBRIP;
  throw std::runtime_error("text subtitles are written only into MKV and WebM, not " + name);
}

std::unique_ptr<StreamWriter> MakeDvdSubtitleWriter(const ClipOptions& clip, AVFormatContext* output) {
  return std::make_unique<DvdSubtitleWriter>(clip, output);
}

std::unique_ptr<StreamWriter> MakeTextSubtitleWriter(const ClipOptions& clip, AVFormatContext* output) {
  return std::make_unique<TextSubtitleWriter>(clip, output);
}

}  // namespace mkclip
