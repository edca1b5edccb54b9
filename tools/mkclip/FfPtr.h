// Owning pointers for the FFmpeg objects that kvx-mkclip creates, each with its FFmpeg deleter.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace mkclip {

struct FfDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
  void operator()(SwsContext* context) const { sws_freeContext(context); }
  // An output file: its I/O context is closed with it.
  void operator()(AVFormatContext* context) const {
    if (context->pb && !(context->oformat->flags & AVFMT_NOFILE)) avio_closep(&context->pb);
    avformat_free_context(context);
  }
};

using FramePtr = std::unique_ptr<AVFrame, FfDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, FfDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, FfDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, FfDeleter>;
using OutputPtr = std::unique_ptr<AVFormatContext, FfDeleter>;

// Throws std::runtime_error with what and FFmpeg's text for a negative result; returns it otherwise.
int Check(int result, const char* what);

}  // namespace mkclip
