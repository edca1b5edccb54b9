// The deinterlacing stage ahead of the video graph; see DeinterlaceStage.h.
#include "player/decode/DeinterlaceStage.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

#include "ffruntime/AVFilterBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/FFHelpers.h"
#include "ffruntime/FFUtils.h"
#include "player/decode/FilterGraphs.h"
#include "player/base/PlaybackContext.h"
#include "rtl/Format.h"

namespace {

constexpr size_t kStageSourceArgsSize = 256;

// The deinterlacers of libavfilter that hold a picture until its successor arrives.
constexpr std::string_view kHoldingDeinterlacers[] = {"yadif", "bwdif", "w3fdif", "estdif"};

bool IsHoldingDeinterlacer(std::string_view name) {
  return std::find(std::begin(kHoldingDeinterlacers), std::end(kHoldingDeinterlacers), name) !=
         std::end(kHoldingDeinterlacers);
}

}  // namespace

TChainParts SplitDeinterlacer(const std::string& chain) {
  // Labelled or multi-chain graphs are left whole: their first filter need not come first.
  if (chain.find_first_of("[;") != std::string::npos) return {"", chain};
  const size_t end = chain.find(',');
  const std::string first = chain.substr(0, end);
  if (!IsHoldingDeinterlacer(std::string_view(first).substr(0, first.find('='))))
    return {"", chain};
  return {first, end == std::string::npos ? std::string() : chain.substr(end + 1)};
}

bool FieldOrderIsInterlaced(AVFieldOrder order) {
  return order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB ||
         order == AV_FIELD_BT;
}

void TakeStreamFieldOrder(AVFrame* frame, AVFieldOrder order) {
  if (frame->interlaced_frame || !FieldOrderIsInterlaced(order)) return;
  frame->interlaced_frame = 1;
  frame->top_field_first = order == AV_FIELD_TT || order == AV_FIELD_TB;
}

TDeinterlaceStage::TDeinterlaceStage(const TPlaybackContext& context)
    : FContext(context), FOutput(ff::av_frame_alloc()) {}

void TDeinterlaceStage::SetFilter(const std::string& text) {
  if (text == FText) return;
  Drop();
  FText = text;
  FLeftOut = false;
}

void TDeinterlaceStage::Drop() {
  FGraph.reset();
  FSource = FSink = nullptr;
  FHeld = 0;
}

bool TDeinterlaceStage::Fits(const AVFrame* frame, AVRational timeBase) const {
  return frame->width == FWidth && frame->height == FHeight && frame->format == FFormat &&
         ff::av_cmp_q(timeBase, FTimeBase) == 0;
}

void TDeinterlaceStage::Build(const AVFrame* frame, AVRational timeBase) {
  Drop();
  FWidth = frame->width;
  FHeight = frame->height;
  FFormat = frame->format;
  FTimeBase = timeBase;
  FLeftOut = false;
  TFilterGraphPtr graph(ff::avfilter_graph_alloc());
  if (!graph) return;  // tried again with the next picture
  const AVRational sar = frame->sample_aspect_ratio;
  char args[kStageSourceArgsSize];
  std::snprintf(args, sizeof(args),
                "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width,
                frame->height, frame->format, timeBase.num, timeBase.den, sar.num,
                std::max(sar.den, 1));
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  int ret = ff::avfilter_graph_create_filter(&source, ff::avfilter_get_by_name("buffer"),
                                             "deinterlace_buffer", args, nullptr, graph.get());
  if (ret >= 0)
    ret = ff::avfilter_graph_create_filter(&sink, ff::avfilter_get_by_name("buffersink"),
                                           "deinterlace_buffersink", nullptr, nullptr, graph.get());
  // Pictures leave in the format they came in, so that the video graph keeps its configuration.
  const int formats[] = {frame->format, -1};
  if (ret >= 0)
    ret = ff::av_opt_set_int_list(sink, "pix_fmts", formats, -1, AV_OPT_SEARCH_CHILDREN);
  if (ret >= 0) ret = ConnectGraph(graph.get(), FText.c_str(), source, sink);
  if (ret < 0) {
    // Too small a picture (yadif wants 3 lines and columns, bwdif 4 lines in every plane) or a
    // format it cannot take: such pictures are shown as decoded rather than not at all.
    FLeftOut = true;
    FContext.Log(llInfo, "%s",
                 ErrorText(rtl::Format("Deinterlacing left out for %dx%d %s", frame->width,
                                       frame->height, PixelFormatName(frame->format)),
                           ret)
                     .c_str());
    return;
  }
  FGraph = std::move(graph);
  FSource = source;
  FSink = sink;
}

int TDeinterlaceStage::Drain(const TPictureSink& sink) {
  const AVRational outBase = FSink->inputs[0]->time_base;
  for (;;) {
    const int got = ff::av_buffersink_get_frame_flags(FSink, FOutput.get(), 0);
    if (got < 0) return got == AVERROR(EAGAIN) || got == AVERROR_EOF ? 0 : got;
    FHeld = std::max(FHeld - 1, 0);
    // Back into the stream's time base (the deinterlacer counts in half pictures).
    AVFrame* picture = FOutput.get();
    if (picture->pts != AV_NOPTS_VALUE)
      picture->pts = ff::av_rescale_q(picture->pts, outBase, FTimeBase);
    const int ret = sink(picture);
    ff::av_frame_unref(picture);
    if (ret < 0) return ret;
  }
}

int TDeinterlaceStage::Flush(int serial, const TPictureSink& sink) {
  if (serial != FSerial) Drop();
  return Finish(sink);
}

// Ends the deinterlacer's stream, so that it gives out what it holds.
int TDeinterlaceStage::Finish(const TPictureSink& sink) {
  if (!FGraph || !FHeld) return 0;
  int ret = ff::av_buffersrc_add_frame(FSource, nullptr);
  if (ret >= 0) ret = Drain(sink);
  Drop();  // a graph at its end takes no more pictures
  return ret;
}

// The picture goes on as it is.
int TDeinterlaceStage::PassOn(AVFrame* frame, const TPictureSink& sink) {
  const int ret = sink(frame);
  ff::av_frame_unref(frame);
  return ret;
}

int TDeinterlaceStage::Push(AVFrame* frame, AVRational timeBase, int serial,
                            const TPictureSink& sink) {
  if (serial != FSerial) {
    Drop();  // a held picture of the old position is never shown
    FSerial = serial;
  }
  const bool deinterlace = !FText.empty() && frame->interlaced_frame;
  // A progressive picture, or an interlaced one of another size, comes after what is held.
  if (!deinterlace || !Fits(frame, timeBase)) {
    const int ret = Finish(sink);
    if (ret < 0) {
      ff::av_frame_unref(frame);
      return ret;
    }
  }
  if (!deinterlace) return PassOn(frame, sink);
  if (!Fits(frame, timeBase) || (!FGraph && !FLeftOut)) Build(frame, timeBase);
  if (!FGraph) return PassOn(frame, sink);
  const int ret = ff::av_buffersrc_add_frame(FSource, frame);
  ff::av_frame_unref(frame);
  if (ret < 0) return ret;
  FHeld++;
  return Drain(sink);
}
