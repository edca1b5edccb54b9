// Encoder lookup, opening and packet draining shared by the video, audio and cover streams.
#include "tools/mkclip/Encoder.h"

#include <stdexcept>

extern "C" {
#include <libavutil/error.h>
}

namespace mkclip {
namespace {

struct EncoderName {
  const char* option;
  const char* encoder;
  AVMediaType type;
};

const EncoderName kEncoders[] = {
    {"h264", "libx264", AVMEDIA_TYPE_VIDEO},      {"hevc", "libx265", AVMEDIA_TYPE_VIDEO},
    {"mpeg2", "mpeg2video", AVMEDIA_TYPE_VIDEO},  {"mpeg4", "mpeg4", AVMEDIA_TYPE_VIDEO},
    {"mjpeg", "mjpeg", AVMEDIA_TYPE_VIDEO},       {"vp9", "libvpx-vp9", AVMEDIA_TYPE_VIDEO},
    {"png", "png", AVMEDIA_TYPE_VIDEO},           {"aac", "aac", AVMEDIA_TYPE_AUDIO},
    {"mp2", "mp2", AVMEDIA_TYPE_AUDIO},           {"mp3", "libmp3lame", AVMEDIA_TYPE_AUDIO},
    {"opus", "libopus", AVMEDIA_TYPE_AUDIO},      {"pcm", "pcm_s16le", AVMEDIA_TYPE_AUDIO},
};

}  // namespace

int Check(int result, const char* what) {
  if (result >= 0) return result;
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(result, text, sizeof text);
  throw std::runtime_error(std::string(what) + ": " + text);
}

const AVCodec* FindEncoder(const std::string& option, AVMediaType type) {
  for (const auto& entry : kEncoders) {
    if (entry.type != type || option != entry.option) continue;
    if (const AVCodec* codec = avcodec_find_encoder_by_name(entry.encoder)) return codec;
    throw std::runtime_error(std::string("this FFmpeg has no encoder ") + entry.encoder);
  }
  throw std::runtime_error("unknown " + std::string(av_get_media_type_string(type)) + " codec '" + option + "'");
}

Encoder::Encoder(const AVCodec* codec, AVFormatContext* output)
    : context_(avcodec_alloc_context3(codec)), stream_(avformat_new_stream(output, nullptr)), packet_(av_packet_alloc()) {
  if (!context_ || !stream_ || !packet_) throw std::runtime_error("out of memory");
  context_->flags |= AV_CODEC_FLAG_BITEXACT;
  if (output->oformat->flags & AVFMT_GLOBALHEADER) context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

void Encoder::Open(AVDictionary* options) {
  const int opened = avcodec_open2(context_.get(), context_->codec, &options);
  av_dict_free(&options);
  Check(opened, context_->codec->name);
  Check(avcodec_parameters_from_context(stream_->codecpar, context_.get()), "stream parameters");
  stream_->time_base = context_->time_base;
}

void Encoder::Encode(const AVFrame* frame, const PacketSink& sink) {
  Check(avcodec_send_frame(context_.get(), frame), "encode");
  for (;;) {
    const int received = avcodec_receive_packet(context_.get(), packet_.get());
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
    Check(received, "encode");
    packet_->stream_index = stream_->index;
    sink(packet_.get(), context_->time_base);
    av_packet_unref(packet_.get());
  }
}

}  // namespace mkclip
