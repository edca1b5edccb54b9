// Video encoding for kvx-mkclip: per-codec encoder settings, painting and converting each
// picture, and the display rotation tag.
#include "tools/mkclip/VideoStream.h"

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include "tools/mkclip/PicturePainter.h"

namespace mkclip {
namespace {

// Constant-quality settings that keep the code bands crisp at small sizes.
constexpr int kMpegQuantiser = 3;
constexpr int kMsMpeg4MinQuantiser = 8;
constexpr int kWmv2MinQuantiser = 4;
constexpr const char* kX264Crf = "20";
constexpr const char* kX265Crf = "24";
constexpr const char* kVp9Crf = "30";
// VP8's constant quality is a floor under a bit rate cap; the cap is high enough not to bind.
constexpr const char* kVp8Crf = "10";
constexpr int64_t kVp8MaxBitRate = 20000000;
constexpr int kDisplayMatrixSize = 9 * sizeof(int32_t);
constexpr int kMillisecondsPerSecond = 1000;

// Paints test pictures and converts them to an encoder's pixel format and size.
class TPictureSource {
 public:
  TPictureSource(const TClipOptions& clip, AVPixelFormat format)
      : FClip(clip),
        FPainter(clip.Width, clip.Height, {clip.Hairlines, clip.Noise}),
        FFrame(av_frame_alloc()) {
    if (!FFrame) throw std::runtime_error("out of memory");
    FFrame->format = format;
    FFrame->width = clip.Width;
    FFrame->height = clip.Height;
    Check(av_frame_get_buffer(FFrame.get(), 0), "picture buffer");
    FScaler.reset(sws_getContext(clip.Width, clip.Height, AV_PIX_FMT_BGRA, clip.Width, clip.Height,
                                 format, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr,
                                 nullptr, nullptr));
    if (!FScaler)
      throw std::runtime_error(std::string("cannot convert to ") + av_get_pix_fmt_name(format));
  }

  // The returned frame belongs to this object and is reused, so its picture is good only until the
  // next call.
  AVFrame* Picture(int64_t number) {
    // The encoder may still hold a reference to the previous picture; this then gives the frame a
    // buffer of its own, so that converting the new one can't change a picture waiting to be
    // coded.
    Check(av_frame_make_writable(FFrame.get()), "picture buffer");
    FPainter.Paint(number, FClip.Interlaced);
    const uint8_t* source[1] = {FPainter.Pixels()};
    const int stride[1] = {FPainter.Stride()};
    sws_scale(FScaler.get(), source, stride, 0, FClip.Height, FFrame->data, FFrame->linesize);
    // Counted in the encoder's time base, which SetPicture sets to one picture: at 25 fps number
    // 50 is 2 s.
    FFrame->pts = number;
    FFrame->pict_type = AV_PICTURE_TYPE_NONE;
    FFrame->interlaced_frame = FClip.Interlaced;
    FFrame->top_field_first = FClip.Interlaced;
    return FFrame.get();
  }

 private:
  const TClipOptions& FClip;
  TPicturePainter FPainter;
  fflink::TFramePtr FFrame;
  fflink::TSwsContextPtr FScaler;
};

AVDictionary* CodecOptions(const TClipOptions& clip, AVCodecContext* context) {
  AVDictionary* options = nullptr;
  const std::string name = context->codec->name;
  if (name == "libx264") {
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "crf", kX264Crf, 0);
    av_dict_set(&options, "x264-params", "scenecut=0", 0);
  } else if (name == "libx265") {
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "crf", kX265Crf, 0);
    av_dict_set(&options, "x265-params", "log-level=error:scenecut=0:pools=none:frame-threads=1",
                0);
  } else if (name == "libvpx-vp9") {
    av_dict_set(&options, "deadline", "realtime", 0);
    av_dict_set(&options, "cpu-used", "8", 0);
    av_dict_set(&options, "crf", kVp9Crf, 0);
    av_dict_set(&options, "lag-in-frames", "0", 0);
    context->bit_rate = 0;
  } else if (name == "cinepak") {
    av_dict_set(&options, "max_extra_cb_iterations", "0", 0);
    av_dict_set(&options, "max_strips", "1", 0);
  } else if (name == "libvpx") {
    av_dict_set(&options, "deadline", "realtime", 0);
    av_dict_set(&options, "cpu-used", "8", 0);
    av_dict_set(&options, "crf", kVp8Crf, 0);
    av_dict_set(&options, "lag-in-frames", "0", 0);
    context->bit_rate = kVp8MaxBitRate;
  } else if (name == "mpeg1video" || name == "mpeg2video" || name == "mpeg4" || name == "msmpeg4" ||
             name == "wmv2" || name == "mjpeg") {
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->global_quality = FF_QP2LAMBDA * kMpegQuantiser;
    // Microsoft's MPEG-4 variants clip large coefficients, which leaves a code cell that turns
    // from black to white grey at the finest quantisers; a coarser floor keeps it clean.
    if (name == "msmpeg4") context->qmin = kMsMpeg4MinQuantiser;
    if (name == "wmv2") context->qmin = kWmv2MinQuantiser;
  }
  if (clip.Interlaced) {
    context->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    context->field_order = AV_FIELD_TT;
  }
  return options;
}

void TagRotation(const TClipOptions& clip, AVStream* stream) {
  if (clip.Rotate == 0) return;
  av_dict_set(&stream->metadata, "rotate", std::to_string(clip.Rotate).c_str(), 0);
  auto* matrix = reinterpret_cast<int32_t*>(
      av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, kDisplayMatrixSize));
  if (!matrix) throw std::runtime_error("out of memory");
  // Players turn the picture clockwise by minus the matrix's counter-clockwise angle as the
  // demuxer reports it. This FFmpeg's MP4/MOV muxer and demuxer hand back the opposite of the
  // angle written, so the matrix is written with +rotate for the demuxer to report -rotate.
  av_display_rotation_set(matrix, clip.Rotate);
}

void SetPicture(const TClipOptions& clip, AVCodecContext* context, AVPixelFormat format) {
  context->width = clip.Width;
  context->height = clip.Height;
  context->pix_fmt = format;
  context->time_base = av_inv_q(clip.Rate);
  context->framerate = clip.Rate;
  context->sample_aspect_ratio = clip.SampleAspect;
  context->thread_count = clip.Threads;
}

// A patterned clip's encoder counts milliseconds (in AVI, ticks of the pattern, so that the
// muxer writes one drop frame a tick between pictures), and tells rate control the mean rate.
void SetPatternTiming(const TClipOptions& clip, AVCodecContext* context,
                      const AVFormatContext* output) {
  if (clip.Timing == tmConstant) return;
  const AVCodecID codec = context->codec->id;
  if (codec == AV_CODEC_ID_MPEG1VIDEO || codec == AV_CODEC_ID_MPEG2VIDEO)
    throw std::runtime_error(
        "MPEG-1/2 video has a fixed frame rate: --vfr and --sparse need another codec");
  context->time_base = {CountsChunks(output) ? PatternTickMs(clip.Timing) : 1,
                        kMillisecondsPerSecond};
  context->framerate = clip.MeanRate();
}

class TVideoWriter final : public TStreamWriter {
 public:
  TVideoWriter(const TClipOptions& clip, AVFormatContext* output)
      : FClip(clip),
        FEncoder(FindEncoder(clip.VideoCodec, AVMEDIA_TYPE_VIDEO), output),
        FSource(clip, VideoPixelFormat(clip, FEncoder.Context()->codec)),
        FFrames(clip.VideoFrames()) {
    AVCodecContext* context = FEncoder.Context();
    SetPicture(clip, context, VideoPixelFormat(clip, context->codec));
    SetPatternTiming(clip, context, output);
    context->gop_size = clip.Gop;
    context->max_b_frames = clip.Bframes;
    AVDictionary* options = CodecOptions(clip, context);
    FEncoder.Open(options);
    if (clip.Timing == tmConstant) FEncoder.Stream()->avg_frame_rate = clip.Rate;
    if (av_cmp_q(clip.SampleAspect, AVRational{1, 1}) != 0)
      FEncoder.Stream()->sample_aspect_ratio = clip.SampleAspect;
    TagRotation(clip, FEncoder.Stream());
  }

  double NextTime() const override {
    return FNext < FFrames ? FClip.PictureTime(FNext) : kNoMoreData;
  }

  void WriteNext(const TPacketSink& sink) override {
    AVFrame* picture = FSource.Picture(FNext);
    if (FClip.Timing != tmConstant) {
      picture->pts = Ticks(FClip.PictureTime(FNext));
      FDurations[picture->pts] = Ticks(FClip.PictureDuration(FNext));
    }
    ++FNext;
    Encode(picture, sink);
  }

  void Finish(const TPacketSink& sink) override { Encode(nullptr, sink); }

 private:
  int64_t Ticks(double seconds) const {
    return std::llround(seconds / av_q2d(FEncoder.Context()->time_base));
  }

  // A patterned clip's packets carry their picture's duration, so that the last picture of
  // the clip lasts as long as the pattern says.
  void Encode(const AVFrame* picture, const TPacketSink& sink) {
    if (FClip.Timing == tmConstant) return FEncoder.Encode(picture, sink);
    FEncoder.Encode(picture, [&](AVPacket* packet, AVRational timeBase) {
      const auto duration = FDurations.find(packet->pts);
      if (duration != FDurations.end()) {
        packet->duration = duration->second;
        FDurations.erase(duration);
      }
      sink(packet, timeBase);
    });
  }

  const TClipOptions& FClip;
  TEncoder FEncoder;
  TPictureSource FSource;
  int64_t FFrames;
  int64_t FNext = 0;
  std::map<int64_t, int64_t>
      FDurations;  // patterned clips: picture time -> duration, in encoder ticks
};

// The cover: picture 0 as one PNG, marked as an attached picture, written before everything.
class TCoverWriter final : public TStreamWriter {
 public:
  TCoverWriter(const TClipOptions& clip, AVFormatContext* output)
      : FEncoder(FindEncoder("png", AVMEDIA_TYPE_VIDEO), output), FSource(clip, AV_PIX_FMT_RGB24) {
    SetPicture(clip, FEncoder.Context(), AV_PIX_FMT_RGB24);
    FEncoder.Open(nullptr);
    FEncoder.Stream()->disposition |= AV_DISPOSITION_ATTACHED_PIC;
  }

  // Until the cover is written, the negated end value puts it ahead of the other streams' times.
  double NextTime() const override { return FWritten ? kNoMoreData : -kNoMoreData; }
  void WriteNext(const TPacketSink& sink) override {
    FWritten = true;
    FEncoder.Encode(FSource.Picture(0), sink);
    // One picture is the whole stream, so it is drained at once and Finish has nothing left to do.
    FEncoder.Encode(nullptr, sink);
  }
  void Finish(const TPacketSink&) override {}

 private:
  TEncoder FEncoder;
  TPictureSource FSource;
  bool FWritten = false;
};

}  // namespace

AVPixelFormat VideoPixelFormat(const TClipOptions& clip, const AVCodec* codec) {
  if (!clip.PixelFormat.empty()) {
    const AVPixelFormat format = av_get_pix_fmt(clip.PixelFormat.c_str());
    if (format == AV_PIX_FMT_NONE)
      throw std::runtime_error("unknown pixel format '" + clip.PixelFormat + "'");
    return format;
  }
  if (codec->id == AV_CODEC_ID_MJPEG) return AV_PIX_FMT_YUVJ420P;
  if (codec->id == AV_CODEC_ID_PNG) return AV_PIX_FMT_RGB24;
  // 4:2:0 where the encoder takes it, otherwise its first format (Cinepak: RGB).
  if (!codec->pix_fmts) return AV_PIX_FMT_YUV420P;
  for (const AVPixelFormat* format = codec->pix_fmts; *format != AV_PIX_FMT_NONE; ++format)
    if (*format == AV_PIX_FMT_YUV420P) return *format;
  return codec->pix_fmts[0];
}

std::unique_ptr<TStreamWriter> MakeVideoWriter(const TClipOptions& clip, AVFormatContext* output) {
  return std::make_unique<TVideoWriter>(clip, output);
}

std::unique_ptr<TStreamWriter> MakeCoverWriter(const TClipOptions& clip, AVFormatContext* output) {
  return std::make_unique<TCoverWriter>(clip, output);
}

}  // namespace mkclip
