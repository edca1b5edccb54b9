// Audio encoding for kvx-mkclip: the test sound written into frames of any sample format.
#include "tools/mkclip/AudioStream.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tools/framecode/AudioSignal.h"

namespace mkclip {
namespace {

// Generates the test sound block by block and passes it through an encoder to the packet sink. The
// constructor settles format, block size and total length; after that NextTime tells the muxing
// loop when this stream is due, WriteNext encodes one block and moves the position on, and Finish
// drains the encoder. The position FNext counts samples from the start of the lead-in and serves
// as both clock and timestamp. WriteNext must not be called once NextTime returns kNoMoreData.
constexpr int kBitRatePerChannel = 64000;
constexpr int kMaxBitRate = 320000;
constexpr int kPcmFrameSamples = 1024;

// Stores one sample value (-1..1) at a position of a frame, in the frame's sample format.
void Store(AVFrame* frame, int channel, int index, float value) {
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const bool planar = av_sample_fmt_is_planar(format);
  const int channels = frame->ch_layout.nb_channels;
  // Planar formats have one buffer per channel, packed ones a single interleaved buffer: in
  // stereo, sample 5 of channel 1 goes to slot 11. extended_data also reaches channels beyond the
  // fixed size of data.
  uint8_t* base = frame->extended_data[planar ? channel : 0];
  const int slot = planar ? index : index * channels + channel;
  // Mapping to the packed variant lets one case serve both layouts, as the slot is already worked
  // out.
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S16:
      reinterpret_cast<int16_t*>(base)[slot] = static_cast<int16_t>(std::lround(value * INT16_MAX));
      break;
    case AV_SAMPLE_FMT_S32:
      reinterpret_cast<int32_t*>(base)[slot] =
          static_cast<int32_t>(std::llround(value * static_cast<double>(INT32_MAX)));
      break;
    case AV_SAMPLE_FMT_FLT:
      reinterpret_cast<float*>(base)[slot] = value;
      break;
    case AV_SAMPLE_FMT_DBL:
      reinterpret_cast<double*>(base)[slot] = value;
      break;
    default:
      throw std::runtime_error(std::string("unsupported sample format ") +
                               av_get_sample_fmt_name(format));
  }
}

class TAudioWriter final : public TStreamWriter {
 public:
  // FTotal is computed from FLeadIn, so FLeadIn must stay declared before it: members are
  // initialised in order of declaration.
  TAudioWriter(const TClipOptions& clip, const TAudioTrack& track, int streamNumber, double leadIn,
               AVFormatContext* output)
      : FEncoder(FindEncoder(track.Codec, AVMEDIA_TYPE_AUDIO), output),
        FStream(streamNumber),
        FLeadIn(std::llround(leadIn * track.Rate)),
        FTotal(FLeadIn + clip.AudioSamples(track)),
        FFrame(av_frame_alloc()) {
    AVCodecContext* context = FEncoder.Context();
    const AVCodec* codec = context->codec;
    context->sample_rate = track.Rate;
    context->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&context->ch_layout, track.Channels);
    // Stereo gets 128000; six channels would ask for 384000 and are held at 320000.
    context->bit_rate = std::min(kMaxBitRate, kBitRatePerChannel * track.Channels);
    context->time_base = {1, track.Rate};
    FEncoder.Open(nullptr);
    const bool anySize =
        codec->capabilities & (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME);
    // The encoder sets frame_size while opening, so it can't be read earlier. Zero means that it
    // takes blocks of any size, as PCM does.
    FFrameSamples = context->frame_size > 0 ? context->frame_size : kPcmFrameSamples;
    FShortLastFrame = anySize || context->frame_size == 0;
    if (!FFrame) throw std::runtime_error("out of memory");
  }

  double NextTime() const override {
    return FNext < FTotal ? static_cast<double>(FNext) / FEncoder.Context()->sample_rate
                          : kNoMoreData;
  }

  void WriteNext(const TPacketSink& sink) override {
    AVCodecContext* context = FEncoder.Context();
    // With 2500 samples in blocks of 1024, the third block has 452 samples if a short one is
    // allowed. Otherwise it is full and its last 572 samples are silent, and FNext ends at 3072,
    // past FTotal, which NextTime also takes as the end.
    const int count = FShortLastFrame
                          ? static_cast<int>(std::min<int64_t>(FFrameSamples, FTotal - FNext))
                          : FFrameSamples;
    // The encoder may still hold a reference to the previous block, so each one gets a new buffer.
    // The unref also resets the fields, so they are set again afterwards, and before
    // av_frame_get_buffer, which works out the size from them.
    av_frame_unref(FFrame.get());
    FFrame->format = context->sample_fmt;
    FFrame->nb_samples = count;
    FFrame->sample_rate = context->sample_rate;
    Check(av_channel_layout_copy(&FFrame->ch_layout, &context->ch_layout), "channel layout");
    Check(av_frame_get_buffer(FFrame.get(), 0), "sound buffer");
    for (int i = 0; i < count; ++i) {
      // Counted from the end of the lead-in, so the signal begins at its own sample 0: with 0.5 s
      // at 48000 Hz that is position 24000. Negative values are the silence before it.
      const int64_t sample = FNext + i - FLeadIn;
      const bool sounding = sample >= 0 && FNext + i < FTotal;
      for (int c = 0; c < context->ch_layout.nb_channels; ++c)
        Store(FFrame.get(), c, i,
              sounding ? framecode::SignalSample(FStream, c, sample, context->sample_rate) : 0.0f);
    }
    // The time base is one sample, so the position is the timestamp as it stands.
    FFrame->pts = FNext;
    FNext += count;
    FEncoder.Encode(FFrame.get(), sink);
  }

  // A null frame tells the encoder that no more input follows, and it hands out the packets it
  // held back.
  void Finish(const TPacketSink& sink) override { FEncoder.Encode(nullptr, sink); }

 private:
  TEncoder FEncoder;
  int FStream;
  int64_t FLeadIn;  // samples of silence before the sound
  int64_t FTotal;   // samples written, the lead-in included
  fflink::TFramePtr FFrame;
  int FFrameSamples = 0;
  bool FShortLastFrame = false;
  int64_t FNext = 0;
};

}  // namespace

std::unique_ptr<TStreamWriter> MakeAudioWriter(const TClipOptions& clip, const TAudioTrack& track,
                                               int streamNumber, double leadIn,
                                               AVFormatContext* output) {
  return std::make_unique<TAudioWriter>(clip, track, streamNumber, leadIn, output);
}

}  // namespace mkclip
