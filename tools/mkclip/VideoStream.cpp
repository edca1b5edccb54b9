// Video encoding for kvx-mkclip: per-codec encoder settings, painting and converting each
// picture, and the display rotation tag.
#include "tools/mkclip/VideoStream.h"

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
constexpr const char* kX264Crf = "20";
constexpr const char* kX265Crf = "24";
constexpr const char* kVp9Crf = "30";
constexpr int kDisplayMatrixSize = 9 * sizeof(int32_t);

// Paints test pictures and converts them to an encoder's pixel format and size.
class PictureSource {
 public:
  PictureSource(const ClipOptions& clip, AVPixelFormat format)
      : clip_(clip), painter_(clip.width, clip.height), frame_(av_frame_alloc()) {
    if (!frame_) throw std::runtime_error("out of memory");
    frame_->format = format;
    frame_->width = clip.width;
    frame_->height = clip.height;
    Check(av_frame_get_buffer(frame_.get(), 0), "picture buffer");
    scaler_.reset(sws_getContext(clip.width, clip.height, AV_PIX_FMT_BGRA, clip.width, clip.height, format,
                                 SWS_BICUBIC | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr));
    if (!scaler_) throw std::runtime_error(std::string("cannot convert to ") + av_get_pix_fmt_name(format));
  }

  AVFrame* Picture(int64_t number) {
    Check(av_frame_make_writable(frame_.get()), "picture buffer");
    painter_.Paint(number, clip_.interlaced);
    const uint8_t* source[1] = {painter_.Pixels()};
    const int stride[1] = {painter_.Stride()};
    sws_scale(scaler_.get(), source, stride, 0, clip_.height, frame_->data, frame_->linesize);
    frame_->pts = number;
    frame_->pict_type = AV_PICTURE_TYPE_NONE;
    frame_->interlaced_frame = clip_.interlaced;
    frame_->top_field_first = clip_.interlaced;
    return frame_.get();
  }

 private:
  const ClipOptions& clip_;
  PicturePainter painter_;
  fflink::TFramePtr frame_;
  fflink::TSwsContextPtr scaler_;
};

AVDictionary* CodecOptions(const ClipOptions& clip, AVCodecContext* context) {
  AVDictionary* options = nullptr;
  const std::string name = context->codec->name;
  if (name == "libx264") {
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "crf", kX264Crf, 0);
    av_dict_set(&options, "x264-params", "scenecut=0", 0);
  } else if (name == "libx265") {
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "crf", kX265Crf, 0);
    av_dict_set(&options, "x265-params", "log-level=error:scenecut=0:pools=none:frame-threads=1", 0);
  } else if (name == "libvpx-vp9") {
    av_dict_set(&options, "deadline", "realtime", 0);
    av_dict_set(&options, "cpu-used", "8", 0);
    av_dict_set(&options, "crf", kVp9Crf, 0);
    av_dict_set(&options, "lag-in-frames", "0", 0);
    context->bit_rate = 0;
  } else if (name == "mpeg2video" || name == "mpeg4" || name == "mjpeg") {
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->global_quality = FF_QP2LAMBDA * kMpegQuantiser;
  }
  if (clip.interlaced) {
    context->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    context->field_order = AV_FIELD_TT;
  }
  return options;
}

void TagRotation(const ClipOptions& clip, AVStream* stream) {
  if (clip.rotate == 0) return;
  av_dict_set(&stream->metadata, "rotate", std::to_string(clip.rotate).c_str(), 0);
  auto* matrix = reinterpret_cast<int32_t*>(av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, kDisplayMatrixSize));
  if (!matrix) throw std::runtime_error("out of memory");
  // Players turn the picture clockwise by minus the matrix's counter-clockwise angle as the
  // demuxer reports it. This FFmpeg's MP4/MOV muxer and demuxer hand back the opposite of the
  // angle written, so the matrix is written with +rotate for the demuxer to report -rotate.
  av_display_rotation_set(matrix, clip.rotate);
}

void SetPicture(const ClipOptions& clip, AVCodecContext* context, AVPixelFormat format) {
  context->width = clip.width;
  context->height = clip.height;
  context->pix_fmt = format;
  context->time_base = av_inv_q(clip.rate);
  context->framerate = clip.rate;
  context->sample_aspect_ratio = {1, 1};
  context->thread_count = clip.threads;
}

class VideoWriter final : public StreamWriter {
 public:
  VideoWriter(const ClipOptions& clip, AVFormatContext* output)
      : clip_(clip), encoder_(FindEncoder(clip.videoCodec, AVMEDIA_TYPE_VIDEO), output),
        source_(clip, VideoPixelFormat(clip, encoder_.Context()->codec)), frames_(clip.VideoFrames()) {
    AVCodecContext* context = encoder_.Context();
    SetPicture(clip, context, VideoPixelFormat(clip, context->codec));
    context->gop_size = clip.gop;
    context->max_b_frames = clip.bframes;
    AVDictionary* options = CodecOptions(clip, context);
    encoder_.Open(options);
    encoder_.Stream()->avg_frame_rate = clip.rate;
    TagRotation(clip, encoder_.Stream());
  }

  double NextTime() const override { return next_ < frames_ ? next_ / av_q2d(clip_.rate) : kNoMoreData; }
  void WriteNext(const PacketSink& sink) override { encoder_.Encode(source_.Picture(next_++), sink); }
  void Finish(const PacketSink& sink) override { encoder_.Encode(nullptr, sink); }

 private:
  const ClipOptions& clip_;
  Encoder encoder_;
  PictureSource source_;
  int64_t frames_;
  int64_t next_ = 0;
};

// The cover: picture 0 as one PNG, marked as an attached picture, written before everything.
class CoverWriter final : public StreamWriter {
 public:
  CoverWriter(const ClipOptions& clip, AVFormatContext* output)
      : encoder_(FindEncoder("png", AVMEDIA_TYPE_VIDEO), output), source_(clip, AV_PIX_FMT_RGB24) {
    SetPicture(clip, encoder_.Context(), AV_PIX_FMT_RGB24);
    encoder_.Open(nullptr);
    encoder_.Stream()->disposition |= AV_DISPOSITION_ATTACHED_PIC;
  }

  double NextTime() const override { return written_ ? kNoMoreData : -kNoMoreData; }
  void WriteNext(const PacketSink& sink) override {
    written_ = true;
    encoder_.Encode(source_.Picture(0), sink);
    encoder_.Encode(nullptr, sink);
  }
  void Finish(const PacketSink&) override {}

 private:
  Encoder encoder_;
  PictureSource source_;
  bool written_ = false;
};

}  // namespace

AVPixelFormat VideoPixelFormat(const ClipOptions& clip, const AVCodec* codec) {
  if (!clip.pixelFormat.empty()) {
    const AVPixelFormat format = av_get_pix_fmt(clip.pixelFormat.c_str());
    if (format == AV_PIX_FMT_NONE) throw std::runtime_error("unknown pixel format '" + clip.pixelFormat + "'");
    return format;
  }
  if (codec->id == AV_CODEC_ID_MJPEG) return AV_PIX_FMT_YUVJ420P;
  if (codec->id == AV_CODEC_ID_PNG) return AV_PIX_FMT_RGB24;
  return AV_PIX_FMT_YUV420P;
}

std::unique_ptr<StreamWriter> MakeVideoWriter(const ClipOptions& clip, AVFormatContext* output) {
  return std::make_unique<VideoWriter>(clip, output);
}

std::unique_ptr<StreamWriter> MakeCoverWriter(const ClipOptions& clip, AVFormatContext* output) {
  return std::make_unique<CoverWriter>(clip, output);
}

}  // namespace mkclip
