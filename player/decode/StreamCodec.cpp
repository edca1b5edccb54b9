// Decoder opening for one stream; see StreamCodec.h. Any thread that opens a stream component.
#include "player/decode/StreamCodec.h"

#include "ffruntime/AVCodecBinding.h"
#include "ffruntime/AVUtilBinding.h"

namespace {

constexpr int kDecoderNotFound = AVERROR_DECODER_NOT_FOUND;

}  // namespace

TCodecContextPtr OpenStreamCodec(const AVStream* stream, AVDictionary* options, int* error) {
  const AVCodec* codec = ff::avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) {
    *error = kDecoderNotFound;
    return nullptr;
  }
  TCodecContextPtr context(ff::avcodec_alloc_context3(codec));
  if (!context) {
    *error = AVERROR(ENOMEM);
    return nullptr;
  }
  if ((*error = ff::avcodec_parameters_to_context(context.get(), stream->codecpar)) < 0)
    return nullptr;
  context->pkt_timebase = stream->time_base;
  AVDictionary* opts = nullptr;
  ff::av_dict_copy(&opts, options, 0);
  if (!ff::av_dict_get(opts, "threads", nullptr, 0)) ff::av_dict_set(&opts, "threads", "auto", 0);
  *error = ff::avcodec_open2(context.get(), codec, &opts);
  ff::av_dict_free(&opts);  // the entries the codec did not take
  if (*error < 0) return nullptr;
  return context;
}
