// The bare decode loop; see BareRun.h. Runs on the calling thread (the codec's own threads aside).
#include "tools/decode/BareRun.h"

#include <chrono>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "ffruntime/FFDeleters.h"
#include "ffruntime/UnicodeProtocol.h"

namespace {

// Decodes the best video stream of a file on the calling thread and reports the pictures counted
// and the wall time. The clock starts before the file is opened, so opening, probing and codec
// setup are part of the time. Each packet sent is followed by taking all frames that are ready,
// and a null packet at the end brings out the frames the codec still holds. A failed setup returns
// early with Error set and no pictures.
fflink::TCodecContextPtr OpenVideoCodec(AVFormatContext* input, int* index) {
  const AVCodec* codec = nullptr;
  *index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (*index < 0) return nullptr;
  fflink::TCodecContextPtr context(avcodec_alloc_context3(codec));
  if (!context ||
      avcodec_parameters_to_context(context.get(), input->streams[*index]->codecpar) < 0)
    return nullptr;
  context->pkt_timebase = input->streams[*index]->time_base;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "threads", "auto", 0);
  const int ret = avcodec_open2(context.get(), codec, &options);
  // avcodec_open2 leaves the entries it did not use in the dictionary, so it is freed whether the
  // open worked or not.
  av_dict_free(&options);
  return ret < 0 ? nullptr : std::move(context);
}

// Takes every frame the codec has ready.
int64_t ReceiveAll(AVCodecContext* codec, AVFrame* frame) {
  int64_t frames = 0;
  // Ends when the codec wants more input, when it is drained, or on an error.
  while (avcodec_receive_frame(codec, frame) >= 0) {
    frames++;
    av_frame_unref(frame);
  }
  return frames;
}

}  // namespace

TBareResult RunBareDecode(const std::string& file) {
  TBareResult result;
  const auto started = std::chrono::steady_clock::now();
  AVFormatContext* opened = nullptr;
  if ((result.Error = avformat_open_input(&opened, LocalFileURL(file).c_str(), nullptr, nullptr)) <
      0)
    return result;
  // Owns the input from here on; declared before the codec, so it is closed after it.
  fflink::TInputContextPtr input(opened);
  if ((result.Error = avformat_find_stream_info(opened, nullptr)) < 0) return result;
  int index = -1;
  auto codec = OpenVideoCodec(opened, &index);
  fflink::TPacketPtr packet(av_packet_alloc());
  fflink::TFramePtr frame(av_frame_alloc());
  if (!codec || !packet || !frame) {
    result.Error = AVERROR_DECODER_NOT_FOUND;
    return result;
  }
  while (av_read_frame(opened, packet.get()) >= 0) {
    if (packet->stream_index == index && avcodec_send_packet(codec.get(), packet.get()) >= 0)
      result.Frames += ReceiveAll(codec.get(), frame.get());
    av_packet_unref(packet.get());
  }
  // Starts draining: reordering and frame threads keep pictures back until they know that no
  // packet follows.
  avcodec_send_packet(codec.get(), nullptr);
  result.Frames += ReceiveAll(codec.get(), frame.get());
  result.Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}
