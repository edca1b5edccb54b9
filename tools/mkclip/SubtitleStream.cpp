// Subtitle streams for kvx-mkclip (see SubtitleStream.h).
#include "tools/mkclip/SubtitleStream.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "tools/mkclip/PicturePainter.h"

namespace mkclip {
namespace {

// Makes a clip's subtitle packets, one per cue, with the cue's number as a bitmap or as plain
// text. TCueWriter counts the cues and stamps each packet's times, stream index and key flag; the
// two derived writers only supply the payload through Fill. NextTime tells when the next cue
// starts, and WriteNext writes that cue and moves on. CueStart and CueEnd are the one source of
// the schedule, for the packets and for the manifest text of CueList, so a change there moves both
// together.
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
// Four ARGB entries, alpha in the top byte: transparent, white, black and grey. The bitmap painted
// below uses only the first two.
constexpr uint32_t kPalette[4] = {0x00000000, 0xFFFFFFFF, 0xFF000000, 0xFF808080};

const AVCodec* DvdEncoder() {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
  if (!codec) throw std::runtime_error("this FFmpeg has no DVD subtitle encoder");
  return codec;
}

// Adds half a millisecond before truncating, so a product that lands just under a whole number
// still rounds to it. This rounds correctly only for times from zero up.
int64_t Ms(double seconds) { return static_cast<int64_t>(seconds * 1000 + 0.5); }

// Common to both kinds: the cue schedule and packet timing.
class TCueWriter : public TStreamWriter {
 public:
  explicit TCueWriter(int cues) : FCues(cues) {}
  // With two cues this answers 0.5, then 2.5, then kNoMoreData.
  double NextTime() const override { return FNext < FCues ? CueStart(FNext) : kNoMoreData; }
  void WriteNext(const TPacketSink& sink) override {
    fflink::TPacketPtr packet(av_packet_alloc());
    if (!packet) throw std::runtime_error("out of memory");
    // Fill must come before the stamping below: av_new_packet resets the packet's fields, so times
    // set earlier would be lost.
    Fill(packet.get(), FNext);
    packet->pts = packet->dts = Ms(CueStart(FNext));
    // The difference of the two rounded ends, so that pts plus duration is exactly the rounded
    // end: 1500 - 500 = 1000 for cue 0.
    packet->duration = Ms(CueEnd(FNext)) - Ms(CueStart(FNext));
    packet->stream_index = StreamIndex();
    packet->flags |= AV_PKT_FLAG_KEY;
    ++FNext;
    sink(packet.get(), kMilliseconds);
  }
  // Nothing is held back between cues, so there is nothing to flush.
  void Finish(const TPacketSink&) override {}

 protected:
  virtual void Fill(AVPacket* packet, int cue) = 0;
  virtual int StreamIndex() const = 0;

 private:
  int FCues;
  int FNext = 0;
};

class TDvdSubtitleWriter final : public TCueWriter {
 public:
  TDvdSubtitleWriter(const TClipOptions& clip, AVFormatContext* output)
      : TCueWriter(clip.DvdSubtitles), FEncoder(DvdEncoder(), output) {
    AVCodecContext* context = FEncoder.Context();
    context->width = clip.Width;
    context->height = clip.Height;
    context->time_base = kMilliseconds;
    FEncoder.Open(nullptr);
    // For a 640x480 clip this gives x 160, y 316, width 320 and height 56 (57 made even). The
    // floor of 2 keeps the bitmap from having no rows in a very low picture.
    FArea = {clip.Width / 4, static_cast<int>(kBitmapTop * clip.Height), (clip.Width / 2) & ~1,
             std::max(2, static_cast<int>(kBitmapHeight * clip.Height) & ~1)};
  }

 protected:
  void Fill(AVPacket* packet, int cue) override {
    std::vector<uint8_t> indices(static_cast<size_t>(FArea.Width) * FArea.Height, kTransparent);
    // Drawn in the bitmap's own coordinates, from 0,0; rect.x and rect.y below place it in the
    // picture. The loop clips the rows to the bitmap.
    DrawNumber(cue + 1, {0, 0, FArea.Width, FArea.Height}, [&](const TRect& r) {
      for (int y = std::max(0, r.Y); y < std::min(FArea.Height, r.Y + r.Height); ++y)
        std::memset(&indices[static_cast<size_t>(y) * FArea.Width + r.X], kInk, r.Width);
    });
    AVSubtitleRect rect{};
    rect.type = SUBTITLE_BITMAP;
    rect.x = FArea.X;
    rect.y = FArea.Y;
    rect.w = FArea.Width;
    rect.h = FArea.Height;
    rect.nb_colors = 4;
    rect.data[0] = indices.data();
    rect.linesize[0] = FArea.Width;
    rect.data[1] = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(kPalette));
    rect.linesize[1] = sizeof kPalette;
    AVSubtitleRect* rects[1] = {&rect};
    AVSubtitle subtitle{};
    subtitle.num_rects = 1;
    subtitle.rects = rects;
    // AVSubtitle counts pts in microseconds but its display times in milliseconds from pts: cue 1
    // gets pts 2500000 and an end of 1000.
    subtitle.pts = av_rescale_q(Ms(CueStart(cue)), kMilliseconds, AV_TIME_BASE_Q);
    subtitle.end_display_time = static_cast<uint32_t>(Ms(kCueLength));
    std::vector<uint8_t> buffer(kEncodeBufferSize);
    const int size = Check(
        avcodec_encode_subtitle(FEncoder.Context(), buffer.data(), kEncodeBufferSize, &subtitle),
        "dvdsub");
    // The packet is allocated at the encoded size, not at that of the large work buffer.
    Check(av_new_packet(packet, size), "subtitle packet");
    std::memcpy(packet->data, buffer.data(), size);
  }
  int StreamIndex() const override { return FEncoder.Stream()->index; }

 private:
  TEncoder FEncoder;
  TRect FArea{};
};

class TTextSubtitleWriter final : public TCueWriter {
 public:
  TTextSubtitleWriter(const TClipOptions& clip, AVFormatContext* output)
      : TCueWriter(clip.TextSubtitles), FStream(avformat_new_stream(output, nullptr)) {
    if (!FStream) throw std::runtime_error("out of memory");
    FStream->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    // Throws for a container without a text codec here, so such a clip fails while its writers are
    // made, before a cue is written.
    FStream->codecpar->codec_id = TextSubtitleCodec(output->oformat);
    // Only a request: the muxer may choose another base when it writes the header, which is why
    // WriteNext hands the sink its own time base with each packet.
    FStream->time_base = kMilliseconds;
  }

 protected:
  // The payload is the bare number, "1" for cue 0; the times travel only in the packet's pts and
  // duration.
  void Fill(AVPacket* packet, int cue) override {
    const std::string text = std::to_string(cue + 1);
    Check(av_new_packet(packet, static_cast<int>(text.size())), "subtitle packet");
    std::memcpy(packet->data, text.data(), text.size());
  }
  int StreamIndex() const override { return FStream->index; }

 private:
  // Owned by the output context, which must outlive this writer.
  AVStream* FStream;
};

}  // namespace

double CueStart(int cue) { return kCuePeriod * cue + kCueOffset; }
double CueEnd(int cue) { return CueStart(cue) + kCueLength; }

std::string CueList(int cues) {
  std::string list;
  for (int k = 0; k < cues; ++k) {
    char text[48];
    // One decimal is exact while the schedule's constants are multiples of 0.1 s; finer ones would
    // be rounded in the manifest.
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

std::unique_ptr<TStreamWriter> MakeDvdSubtitleWriter(const TClipOptions& clip,
                                                     AVFormatContext* output) {
  return std::make_unique<TDvdSubtitleWriter>(clip, output);
}

std::unique_ptr<TStreamWriter> MakeTextSubtitleWriter(const TClipOptions& clip,
                                                      AVFormatContext* output) {
  return std::make_unique<TTextSubtitleWriter>(clip, output);
}

}  // namespace mkclip
