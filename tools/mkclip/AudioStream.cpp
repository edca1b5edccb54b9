// Audio encoding for kvx-mkclip: the test sound written into frames of any sample format.
#include "tools/mkclip/AudioStream.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tools/framecode/AudioSignal.h"

namespace mkclip {
namespace {

constexpr int kBitRatePerChannel = 64000;
constexpr int kMaxBitRate = 320000;
constexpr int kPcmFrameSamples = 1024;

// Stores one sample value (-1..1) at a position of a frame, in the frame's sample format.
void Store(AVFrame* frame, int channel, int index, float value) {
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const bool planar = av_sample_fmt_is_planar(format);
  const int channels = frame->ch_layout.nb_channels;
  uint8_t* base = frame->extended_data[planar ? channel : 0];
  const int slot = planar ? index : index * channels + channel;
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S16:
      reinterpret_cast<int16_t*>(base)[slot] = static_cast<int16_t>(std::lround(value * INT16_MAX));
      break;
    case AV_SAMPLE_FMT_S32:
      reinterpret_cast<int32_t*>(base)[slot] = static_cast<int32_t>(std::llround(value * static_cast<double>(INT32_MAX)));
      break;
    case AV_SAMPLE_FMT_FLT:
      reinterpret_cast<float*>(base)[slot] = value;
      break;
    case AV_SAMPLE_FMT_DBL:
      reinterpret_cast<double*>(base)[slot] = value;
      break;
    default:
      throw std::runtime_error(std::string("unsupported sample format ") + av_get_sample_fmt_name(format));
  }
}

class AudioWriter final : public StreamWriter {
 public:
  AudioWriter(const ClipOptions& clip, const AudioTrack& track, int streamNumber, AVFormatContext* output)
      : encoder_(FindEncoder(track.codec, AVMEDIA_TYPE_AUDIO), output), stream_(streamNumber),
        total_(clip.AudioSamples(track)), frame_(av_frame_alloc()) {
    AVCodecContext* context = encoder_.Context();
    const AVCodec* codec = context->codec;
    context->sample_rate = track.rate;
    context->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&context->ch_layout, track.channels);
    context->bit_rate = std::min(kMaxBitRate, kBitRatePerChannel * track.channels);
    context->time_base = {1, track.rate};
    encoder_.Open(nullptr);
    const bool anySize = codec->capabilities & (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME);
    frameSamples_ = context->frame_size > 0 ? context->frame_size : kPcmFrameSamples;
    shortLastFrame_ = anySize || context->frame_size == 0;
    if (!frame_) throw std::runtime_error("out of memory");
  }

  double NextTime() const override {
    return next_ < total_ ? static_cast<double>(next_) / encoder_.Context()->sample_rate : kNoMoreData;
  }

  void WriteNext(const PacketSink& sink) override {
    AVCodecContext* context = encoder_.Context();
    const int count = shortLastFrame_ ? static_cast<int>(std::min<int64_t>(frameSamples_, total_ - next_)) : frameSamples_;
    av_frame_unref(frame_.get());
    frame_->format = context->sample_fmt;
    frame_->nb_samples = count;
    frame_->sample_rate = context->sample_rate;
    Check(av_channel_layout_copy(&frame_->ch_layout, &context->ch_layout), "channel layout");
    Check(av_frame_get_buffer(frame_.get(), 0), "sound buffer");
    for (int i = 0; i < count; ++i) {
      const int64_t sample = next_ + i;
      for (int c = 0; c < context->ch_layout.nb_channels; ++c)
        Store(frame_.get(), c, i, sample < total_ ? framecode::SignalSample(stream_, c, sample, context->sample_rate) : 0.0f);
    }
    frame_->pts = next_;
    next_ += count;
    encoder_.Encode(frame_.get(), sink);
  }

  void Finish(const PacketSink& sink) override { encoder_.Encode(nullptr, sink); }

 private:
  Encoder encoder_;
  int stream_;
  int64_t total_;
  fflink::TFramePtr frame_;
  int frameSamples_ = 0;
  bool shortLastFrame_ = false;
  int64_t next_ = 0;
};

}  // namespace

std::unique_ptr<StreamWriter> MakeAudioWriter(const ClipOptions& clip, const AudioTrack& track, int streamNumber,
                                              AVFormatContext* output) {
  return std::make_unique<AudioWriter>(clip, track, streamNumber, output);
}

}  // namespace mkclip
