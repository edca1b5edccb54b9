// Encoder lookup, opening and packet draining shared by the video, audio and cover streams.
#include "tools/mkclip/Encoder.h"

#include <stdexcept>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
}

namespace mkclip {
namespace {

// One row of the table that FindEncoder searches: the name a user gives and the FFmpeg encoder
// behind it. The media type is part of the key, so a sound codec's name is not accepted for a
// picture stream.
struct TEncoderName {
  const char* Option;
  const char* Encoder;
  AVMediaType Type;
};

const TEncoderName kEncoders[] = {
    {"h264", "libx264", AVMEDIA_TYPE_VIDEO},     {"hevc", "libx265", AVMEDIA_TYPE_VIDEO},
    {"mpeg1", "mpeg1video", AVMEDIA_TYPE_VIDEO}, {"mpeg2", "mpeg2video", AVMEDIA_TYPE_VIDEO},
    {"mpeg4", "mpeg4", AVMEDIA_TYPE_VIDEO},      {"msmpeg4v3", "msmpeg4", AVMEDIA_TYPE_VIDEO},
    {"wmv2", "wmv2", AVMEDIA_TYPE_VIDEO},        {"mjpeg", "mjpeg", AVMEDIA_TYPE_VIDEO},
    {"cinepak", "cinepak", AVMEDIA_TYPE_VIDEO},  {"vp8", "libvpx", AVMEDIA_TYPE_VIDEO},
    {"vp9", "libvpx-vp9", AVMEDIA_TYPE_VIDEO},   {"png", "png", AVMEDIA_TYPE_VIDEO},
    {"aac", "aac", AVMEDIA_TYPE_AUDIO},          {"ac3", "ac3", AVMEDIA_TYPE_AUDIO},
    {"mp2", "mp2", AVMEDIA_TYPE_AUDIO},          {"mp3", "libmp3lame", AVMEDIA_TYPE_AUDIO},
    {"opus", "libopus", AVMEDIA_TYPE_AUDIO},     {"wmav2", "wmav2", AVMEDIA_TYPE_AUDIO},
    {"pcm", "pcm_s16le", AVMEDIA_TYPE_AUDIO},
};

}  // namespace

// Passes results from 0 up through, so that a call can be wrapped in place and its value still
// used. FFmpeg reports errors as negative numbers.
int Check(int result, const char* what) {
  if (result >= 0) return result;
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(result, text, sizeof text);
  throw std::runtime_error(std::string(what) + ": " + text);
}

bool CountsChunks(const AVFormatContext* output) {
  return std::string(output->oformat->name) == "avi";
}

const AVCodec* FindEncoder(const std::string& option, AVMediaType type) {
  for (const auto& entry : kEncoders) {
    if (entry.Type != type || option != entry.Option) continue;
    // A known name whose encoder is absent from this FFmpeg build ends the search with its own
    // message, apart from the one for an unknown name below.
    if (const AVCodec* codec = avcodec_find_encoder_by_name(entry.Encoder)) return codec;
    throw std::runtime_error(std::string("this FFmpeg has no encoder ") + entry.Encoder);
  }
  throw std::runtime_error("unknown " + std::string(av_get_media_type_string(type)) + " codec '" +
                           option + "'");
}

namespace {

// A picture size that its pixel format's chroma planes do not divide (an odd width in 4:2:0 or
// 4:2:2, an odd height in 4:2:0): the usual reason an encoder refuses to open.
bool OddForItsChroma(const AVCodecContext& context) {
  const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(context.pix_fmt);
  if (context.codec_type != AVMEDIA_TYPE_VIDEO || !format) return false;
  // The shifts say how far chroma is reduced: 4:2:0 has 1 in both directions, so the mask is 1 and
  // a width of 321 fails. 4:2:2 has 0 for the height, whose mask 0 accepts any height.
  return (context.width & ((1 << format->log2_chroma_w) - 1)) != 0 ||
         (context.height & ((1 << format->log2_chroma_h) - 1)) != 0;
}

}  // namespace

// Creates the context but does not open it: the caller first sets size, format, rate and time base
// through Context(), then calls Open, then Encode. The stream belongs to output, which must
// outlive the use of this object.
TEncoder::TEncoder(const AVCodec* codec, AVFormatContext* output)
    : FContext(avcodec_alloc_context3(codec)),
      FStream(avformat_new_stream(output, nullptr)),
      FPacket(av_packet_alloc()) {
  if (!FContext || !FStream || !FPacket) throw std::runtime_error("out of memory");
  FContext->flags |= AV_CODEC_FLAG_BITEXACT;
  // Such containers keep the codec's headers once in the file header rather than in the packets.
  // The flag must be set before the encoder opens, as opening it creates those headers.
  if (output->oformat->flags & AVFMT_GLOBALHEADER) FContext->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

void TEncoder::Open(AVDictionary* options) {
  // A failed open clears the context's codec, so its name is taken first.
  const AVCodec* codec = FContext->codec;
  // Takes over the dictionary: avcodec_open2 replaces it with the entries it did not use, and the
  // caller's pointer must not be used afterwards.
  const int opened = avcodec_open2(FContext.get(), codec, &options);
  // Freed before the checks, since either of them may throw.
  av_dict_free(&options);
  // Only a failed open with an unsuitable size gets this longer message; other failures fall
  // through to Check with FFmpeg's own text.
  if (opened < 0 && OddForItsChroma(*FContext))
    throw std::runtime_error(
        std::string(codec->name) + " refuses the size " + std::to_string(FContext->width) + "x" +
        std::to_string(FContext->height) + ": " + av_get_pix_fmt_name(FContext->pix_fmt) +
        " pictures need an even width and height here; give --size an even size, or "
        "another --video or --pix-fmt");
  Check(opened, codec->name);
  // Must follow the open, which fills in values such as the codec's extra data.
  Check(avcodec_parameters_from_context(FStream->codecpar, FContext.get()), "stream parameters");
  FStream->time_base = FContext->time_base;
}

void TEncoder::Encode(const AVFrame* frame, const TPacketSink& sink) {
  Check(avcodec_send_frame(FContext.get(), frame), "encode");
  // One frame may give no packet or several, so this reads until the encoder wants more input
  // (EAGAIN) or, after the nullptr frame, is drained (EOF). Both are normal ends and not errors.
  for (;;) {
    const int received = avcodec_receive_packet(FContext.get(), FPacket.get());
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
    Check(received, "encode");
    FPacket->stream_index = FStream->index;
    // Passes the encoder's time base, as the muxer may change the stream's when it writes the
    // header. The packet is reused for the next round, so a sink must not keep the pointer.
    sink(FPacket.get(), FContext->time_base);
    av_packet_unref(FPacket.get());
  }
}

}  // namespace mkclip
