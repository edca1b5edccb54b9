// Filter graph construction and rebuild decisions; see FilterGraphs.h.
#include "player/decode/FilterGraphs.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/opt.h>
}

#include "ffruntime/AVFilterBinding.h"
#include "ffruntime/AVFormatBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/FFDeleters.h"
#include "ffruntime/FFHelpers.h"
#include "ffruntime/FFUtils.h"
#include "player/decode/DeinterlaceStage.h"
#include "player/decode/FrameDecoding.h"

namespace {

constexpr size_t kSwsOptionsSize = 128;
constexpr size_t kSourceArgsSize = 256;
constexpr size_t kSwrOptionsSize = 512;
constexpr size_t kRotateArgsSize = 64;
constexpr size_t kLayoutTextSize = 1024;
// Planar 4:2:0 stores one chroma sample for each 2x2 block, so both sides must be even: a
// 1921x1081 picture becomes 1920x1080, and an even size stays as it is.
constexpr const char* kEvenCrop = "floor(in_w/2)*2:floor(in_h/2)*2";
// Leaves out letters and blanks, so the hexadecimal, exponent, "inf" and "nan" spellings that
// strtod accepts fail the check in IsPlainNumber.
constexpr const char* kNumberCharacters = "+-.0123456789";

// An in/out record naming one open end of the chain.
TFilterInOutPtr MakeInOut(const char* label, AVFilterContext* filter) {
  TFilterInOutPtr inout(ff::avfilter_inout_alloc());
  if (!inout) return nullptr;
  // The record owns its name and frees it with FFmpeg's allocator, so the label has to be a copy
  // made by av_strdup, not the literal itself.
  inout->name = ff::av_strdup(label);
  inout->filter_ctx = filter;
  inout->pad_idx = 0;
  inout->next = nullptr;
  return inout;
}

int ParseChain(AVFilterGraph* graph, const char* chain, AVFilterContext* source,
               AVFilterContext* sink) {
  // The labels are seen from the chain: its "in" is fed by the source's open output, and its "out"
  // feeds the sink's open input. That is why "in" goes into the outputs list and "out" into the
  // inputs list.
  TFilterInOutPtr outputs = MakeInOut("in", source);
  TFilterInOutPtr inputs = MakeInOut("out", sink);
  if (!outputs || !inputs) return AVERROR(ENOMEM);
  // The parser takes both lists over, frees the records it has linked and writes back what is
  // left. Ownership is therefore given up before the call and taken back after it, on failure as
  // well, so that no record is freed twice or lost.
  AVFilterInOut* in = inputs.release();
  AVFilterInOut* out = outputs.release();
  const int ret = ff::avfilter_graph_parse_ptr(graph, chain, &in, &out, nullptr);
  inputs.reset(in);
  outputs.reset(out);
  return ret;
}

// Moves the filters that the chain added (from index firstAdded on) to the front of the graph.
void MoveChainFiltersFirst(AVFilterGraph* graph, unsigned firstAdded) {
  // Example: with source, sink, crop in the graph (firstAdded 3) and a chain that added A and B,
  // the swaps 0-3 and 1-4 give A, B, crop, source, sink. Without a chain nothing was added and the
  // loop does not run. Only the array order changes, not the links; FFmpeg negotiates formats in
  // array order, so the chain's filters get their turn first.
  for (unsigned i = 0; i < graph->nb_filters - firstAdded; i++)
    std::swap(graph->filters[i], graph->filters[i + firstAdded]);
}

std::string PrefixedName(const char* name) { return std::string(kFilterInstancePrefix) + name; }

// A graph of only the player's own filters (source, crop, format conversion, sink) gains nothing
// from FFmpeg's slice threads, while their pool (one thread per CPU, made with the graph's first
// filter and joined when it is freed) costs every graph build a start-up of many threads: such a
// graph runs on the thread that filters. A chain of the user's, or a rotation, keeps the pool.
void SetGraphThreads(AVFilterGraph* graph, bool ownFiltersOnly) {
  // 0 leaves the number of threads to FFmpeg. Both graph builders call this before their first
  // CreateFilter, because a later change would come after the pool was made.
  graph->nb_threads = ownFiltersOnly ? 1 : 0;
}

int CreateFilter(AVFilterGraph* graph, AVFilterContext** filter, const char* name,
                 const char* args) {
  return ff::avfilter_graph_create_filter(filter, ff::avfilter_get_by_name(name),
                                          PrefixedName(name).c_str(), args, nullptr, graph);
}

// Clockwise degrees of a display matrix, in [0, 360), rounded to hundredths.
double MatrixRotation(const int32_t* matrix) {
  // FFmpeg reports the angle counterclockwise, hence the sign. A reported 90 becomes -90 here and,
  // after the wrap below, 270.
  double theta = -ff::av_display_rotation_get(matrix);
  if (std::isnan(theta)) return 0;
  // The rounding turns a matrix angle such as 89.9999 into exactly 90, so that its text matches
  // the "90" which InsertRotation looks for.
  theta = std::round(theta * 100) / 100;
  theta -= 360 * std::floor(theta / 360);
  return theta >= 360 ? 0 : theta;
}

// A rotate tag is text from the file and ends up inside the rotate filter's arguments: only a
// plain decimal number may get there, so that a tag cannot set the filter's other options.
bool IsPlainNumber(const char* text) {
  // All the tests are needed: the first refuses an empty text, the second anything after the
  // number ("90:c=red"), the third an overflow to infinity, and the last the forms strtod reads
  // but the filter arguments must not get, such as "0x5A" or " 90".
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(value) &&
         std::strspn(text, kNumberCharacters) == std::strlen(text);
}

// Quarter and half turns only move pixels and use the exact filters; any other angle goes through
// the interpolating rotate filter. The choice compares text, which is why StreamRotation writes
// whole degrees without decimals.
int InsertRotation(AVFilterGraph* graph, AVFilterContext** last, const std::string& rotation) {
  if (rotation == "90") return InsertFilter(graph, last, "transpose", "clock");
  if (rotation == "270") return InsertFilter(graph, last, "transpose", "cclock");
  if (rotation == "180") {
    // A half turn is both mirrorings together, so the order of the two filters does not matter.
    const int ret = InsertFilter(graph, last, "hflip", nullptr);
    return ret < 0 ? ret : InsertFilter(graph, last, "vflip", nullptr);
  }
  char args[kRotateArgsSize];
  // The rotate filter expects radians and evaluates the expression itself: "45" becomes
  // "45*PI/180".
  std::snprintf(args, sizeof(args), "%s*PI/180", rotation.c_str());
  return InsertFilter(graph, last, "rotate", args);
}

// Describes the pictures the graph will get. The time base is the stream's, so frame times must
// still be in stream units when they enter the graph.
std::string VideoSourceArgs(const TPlaybackState* is, const AVFrame* frame) {
  const AVRational tb = is->VideoStream->time_base;
  const AVRational sar = is->VideoDecoder.CodecContext->sample_aspect_ratio;
  char args[kSourceArgsSize];
  // The denominator is kept at 1 or more, so an unset aspect ratio of 0/0 is passed as 0/1, which
  // FFmpeg reads as unknown.
  std::snprintf(args, sizeof(args),
                "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width,
                frame->height, frame->format, tb.num, tb.den, sar.num, std::max(sar.den, 1));
  // The rate is only a guess and may be 0/1 or 0/0; the option is then left out rather than set to
  // a meaningless value.
  const AVRational rate = ff::av_guess_frame_rate(is->FormatContext, is->VideoStream, nullptr);
  if (rate.num && rate.den)
    ff::av_strlcatf(args, sizeof(args), ":frame_rate=%d/%d", rate.num, rate.den);
  return args;
}

// The time base is one tick per sample (1/48000 at 48000 Hz), the same unit StampAudioFrame gives
// the frame times.
std::string AudioSourceArgs(const TAudioParams& source) {
  char args[kSourceArgsSize];
  std::snprintf(args, sizeof(args), "sample_rate=%d:sample_fmt=%s:channels=%d:time_base=%d/%d",
                source.Freq, ff::av_get_sample_fmt_name(source.Fmt), source.Channels, 1,
                source.Freq);
  // 0 stands for an unknown layout; the channel count alone then describes the source. Stereo with
  // mask 3 adds ":channel_layout=0x3".
  if (source.ChannelLayout)
    ff::av_strlcatf(args, sizeof(args), ":channel_layout=0x%" PRIx64,
                    static_cast<uint64_t>(source.ChannelLayout));
  return args;
}

// Restricts the audio sink to the device's format.
int ForceAudioOutput(AVFilterContext* sink, const TAudioParams& target) {
  // Each list holds one accepted value and ends with -1, the terminator named in the calls below.
  const int64_t layouts[] = {target.ChannelLayout, -1};
  const int counts[] = {target.Channels, -1};
  const int rates[] = {target.Freq, -1};
  // Takes back the setting BuildAudioGraph made just before; left on, the sink would accept any
  // channel count and the lists would not bind it.
  int ret = ff::av_opt_set_int(sink, "all_channel_counts", 0, AV_OPT_SEARCH_CHILDREN);
  if (ret >= 0)
    ret = ff::av_opt_set_int_list(sink, "channel_layouts", layouts, -1, AV_OPT_SEARCH_CHILDREN);
  if (ret >= 0)
    ret = ff::av_opt_set_int_list(sink, "channel_counts", counts, -1, AV_OPT_SEARCH_CHILDREN);
  if (ret >= 0)
    ret = ff::av_opt_set_int_list(sink, "sample_rates", rates, -1, AV_OPT_SEARCH_CHILDREN);
  return ret;
}

// Fills the graph that ConfigureAudioFilters has just allocated. An early return leaves it half
// built, and the caller frees it.
int BuildAudioGraph(TPlaybackState* is, const std::string& chain, bool forceOutputFormat) {
  const TPlaybackContext& context = *is->Context;
  static const int sampleFormats[] = {AV_SAMPLE_FMT_S16, -1};
  SetGraphThreads(is->AudioGraph, chain.empty());
  // These options go to the resamplers that FFmpeg inserts by itself while the graph is
  // configured, so they must be set before ConnectGraph.
  int ret =
      ff::av_opt_set(is->AudioGraph, "aresample_swr_opts", context.Settings.SwrOptions.c_str(), 0);
  if (ret < 0) return ret;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  ret = CreateFilter(is->AudioGraph, &source, "abuffer",
                     AudioSourceArgs(is->AudioFilterSource).c_str());
  if (ret < 0) return ret;
  ret = CreateFilter(is->AudioGraph, &sink, "abuffersink", nullptr);
  if (ret < 0) return ret;
  ret = ff::av_opt_set_int_list(sink, "sample_fmts", sampleFormats, -1, AV_OPT_SEARCH_CHILDREN);
  if (ret < 0) return ret;
  ret = ff::av_opt_set_int(sink, "all_channel_counts", 1, AV_OPT_SEARCH_CHILDREN);
  if (ret < 0) return ret;
  if (forceOutputFormat && (ret = ForceAudioOutput(sink, is->AudioTarget)) < 0) return ret;
  if (!chain.empty()) context.Log(llInfo, "Parse afilters: %s", chain.c_str());
  ret = ConnectGraph(is->AudioGraph, chain.empty() ? nullptr : chain.c_str(), source, sink);
  if (ret < 0) return ret;
  // The state learns the two ends only after the graph is configured, so it never gets those of a
  // graph that failed.
  is->InAudioFilter = source;
  is->OutAudioFilter = sink;
  return ret;
}

std::string LayoutText(int64_t layout) {
  // The -1 lets FFmpeg count the channels from the mask.
  char text[kLayoutTextSize] = "";
  ff::av_get_channel_layout_string(text, sizeof(text), -1, static_cast<uint64_t>(layout));
  return text;
}

}  // namespace

const char* PixelFormatName(int format) {
  // Formats without a name, such as the -2 of a configuration not built yet, give null, which must
  // not reach a "%s" in the log.
  const char* name = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
  return name ? name : "none";
}

const char* SampleFormatName(int format) {
  const char* name = ff::av_get_sample_fmt_name(static_cast<AVSampleFormat>(format));
  return name ? name : "none";
}

int ConnectGraph(AVFilterGraph* graph, const char* chain, AVFilterContext* source,
                 AVFilterContext* sink) {
  // Counted before parsing: the filters from this index on are the ones the chain added.
  const unsigned existing = graph->nb_filters;
  const int ret =
      chain ? ParseChain(graph, chain, source, sink) : ff::avfilter_link(source, 0, sink, 0);
  if (ret < 0) return ret;
  MoveChainFiltersFirst(graph, existing);
  // Configuring checks the links, settles the formats and inserts the conversions they need, so
  // every filter and sink option must be in place by now.
  return ff::avfilter_graph_config(graph, nullptr);
}

// Builds the tail of the graph backwards. With *last at the sink, inserting crop gives crop >
// sink, and inserting transpose next gives transpose > crop > sink. On failure *last stays as it
// was; a filter already created belongs to the graph and is freed with it.
int InsertFilter(AVFilterGraph* graph, AVFilterContext** last, const char* name, const char* args) {
  AVFilterContext* filter = nullptr;
  int ret = CreateFilter(graph, &filter, name, args);
  if (ret < 0) return ret;
  ret = ff::avfilter_link(filter, 0, *last, 0);
  if (ret < 0) return ret;
  *last = filter;
  return 0;
}

std::string StreamRotation(const AVStream* stream) {
  // A display matrix wins over the tag even when it says no rotation; the result is then "0", not
  // empty, and callers must treat both as no rotation.
  if (const uint8_t* matrix =
          ff::av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
    char text[kRotateArgsSize];
    // "%g" drops trailing zeros (90.00 gives "90", 22.50 gives "22.5"), and its six digits are
    // enough for hundredths below 360.
    std::snprintf(text, sizeof(text), "%g",
                  MatrixRotation(reinterpret_cast<const int32_t*>(matrix)));
    return text;
  }
  const AVDictionaryEntry* tag = ff::av_dict_get(stream->metadata, "rotate", nullptr, 0);
  return tag && tag->value && IsPlainNumber(tag->value) ? tag->value : "";
}

std::string OptionsText(const AVDictionary* options) {
  char text[kSwrOptionsSize] = "";
  const AVDictionaryEntry* entry = nullptr;
  // The empty key with the ignore-suffix flag matches every entry, and passing the last entry back
  // continues after it.
  while ((entry = ff::av_dict_get(options, "", entry, AV_DICT_IGNORE_SUFFIX)))
    ff::av_strlcatf(text, sizeof(text), "%s=%s:", entry->key, entry->value);
  // Cuts the last colon: "a=1:b=2:" becomes "a=1:b=2". The test keeps an empty dictionary from
  // writing in front of the buffer.
  const size_t length = std::strlen(text);
  if (length) text[length - 1] = '\0';
  return text;
}

int ConfigureVideoFilters(AVFilterGraph* graph, TPlaybackState* is, const AVFrame* frame,
                          const std::string& chain) {
  const TPlaybackContext& context = *is->Context;
  static const int pixelFormats[] = {AV_PIX_FMT_YUV420P, -1};
  char swsOptions[kSwsOptionsSize];
  std::snprintf(swsOptions, sizeof(swsOptions), "flags=%" PRId64, context.Settings.SwsFlags);
  // The graph owns this string and frees it itself, so an old value is released first and the new
  // one is a copy from FFmpeg's allocator.
  ff::av_freep(&graph->scale_sws_opts);
  graph->scale_sws_opts = ff::av_strdup(swsOptions);

  const std::string rotation =
      context.Settings.AutoRotate ? StreamRotation(is->VideoStream) : std::string();
  const bool rotates = !rotation.empty() && rotation != "0";
  SetGraphThreads(graph, chain.empty() && !rotates);

  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  int ret = CreateFilter(graph, &source, "buffer", VideoSourceArgs(is, frame).c_str());
  if (ret < 0) return ret;
  ret = CreateFilter(graph, &sink, "buffersink", nullptr);
  if (ret < 0) return ret;
  // With a single accepted format, configuring the graph adds a conversion wherever the pictures
  // arrive in another one.
  ret = ff::av_opt_set_int_list(sink, "pix_fmts", pixelFormats, -1, AV_OPT_SEARCH_CHILDREN);
  if (ret < 0) return ret;

  // From here the graph grows from the sink towards the source. Crop is inserted first and so runs
  // last, which also makes the size after the chain and the rotation even.
  AVFilterContext* last = sink;
  ret = InsertFilter(graph, &last, "crop", kEvenCrop);
  if (ret < 0) return ret;
  if (rotates && (ret = InsertRotation(graph, &last, rotation)) < 0) return ret;
  if (!chain.empty()) context.Log(llInfo, "Parse filters: %s", chain.c_str());
  ret = ConnectGraph(graph, chain.empty() ? nullptr : chain.c_str(), source, last);
  if (ret < 0) return ret;
  // Set last, so that after a failed build the state still points into the old graph, which
  // RebuildVideoGraph then keeps.
  is->InVideoFilter = source;
  is->OutVideoFilter = sink;
  return ret;
}

int ConfigureAudioFilters(TPlaybackState* is, const std::string& chain, bool forceOutputFormat) {
  // The old graph goes before the new one is built, so its source and sink pointers are dead from
  // here on; success replaces them and a failed build clears them.
  ff::avfilter_graph_free(&is->AudioGraph);
  is->AudioGraph = ff::avfilter_graph_alloc();
  if (!is->AudioGraph) return AVERROR(ENOMEM);
  const int ret = BuildAudioGraph(is, chain, forceOutputFormat);
  if (ret < 0) {
    ff::avfilter_graph_free(&is->AudioGraph);
    is->InAudioFilter = is->OutAudioFilter = nullptr;
  }
  return ret;
}

bool VideoGraphNeedsRebuild(const TPlaybackContext& context, const TVideoGraphConfig& config,
                            const AVFrame* frame, int serial) {
  // A fresh configuration has a format no decoded frame carries, so the first picture always asks
  // for a build. The serial counts only when the setting wants a rebuild after a seek. The filter
  // text is compared whole, so a change of the leading deinterlacer alone also rebuilds.
  return frame->width != config.Width || frame->height != config.Height ||
         frame->format != config.Format ||
         (serial != config.Serial && context.Live->RebuildFiltersOnSeek()) ||
         context.Live->VideoFilters() != config.Filters;
}

int RebuildVideoGraph(TPlaybackState* is, AVFilterGraph** graph, TVideoGraphConfig* config,
                      const AVFrame* frame, int serial) {
  const TPlaybackContext& context = *is->Context;
  if (!config->IsFirst())
    context.Log(llInfo,
                "Video frame changed from size:%dx%d format:%s serial:%d to size:%dx%d format:%s "
                "serial:%d",
                config->Width, config->Height, PixelFormatName(config->Format), config->Serial,
                frame->width, frame->height, PixelFormatName(frame->format), serial);
  // Held by an owning pointer until the build succeeds, so each early return frees the new graph
  // and leaves the old one running.
  TFilterGraphPtr fresh(ff::avfilter_graph_alloc());
  if (!fresh) return AVERROR(ENOMEM);
  // A leading deinterlacer runs ahead of the graph, on interlaced pictures only.
  const std::string filters = context.Live->VideoFilters();
  const int ret = ConfigureVideoFilters(fresh.get(), is, frame, SplitDeinterlacer(filters).Rest);
  if (ret < 0) return ret;
  ff::avfilter_graph_free(graph);
  *graph = fresh.release();
  // The link into the sink carries what configuring settled, after the chain, rotation and crop; a
  // 1920x1080 picture turned by 90 degrees reads 1080x1920 here.
  const AVFilterLink* output = is->OutVideoFilter->inputs[0];
  config->Width = frame->width;
  config->Height = frame->height;
  config->Format = frame->format;
  config->Serial = serial;
  // Stores the full text that was read once above, not a second reading: if the live setting
  // changes during the build, the next check sees the difference.
  config->Filters = filters;
  config->TimeBase = output->time_base;
  config->FrameRate = output->frame_rate;
  config->PictureWidth = EvenDown(output->w);
  config->PictureHeight = EvenDown(output->h);
  config->PictureFormat = output->format;
  return ret;
}

int64_t FrameChannelLayout(const AVFrame* frame) {
  // Only the native order describes its channels by a mask; for other orders the union holds
  // something else or nothing, so the layout counts as unknown. ValidChannelLayout then drops a
  // mask whose bit count differs from the channel count, such as 0x3 with 6 channels.
  const int64_t mask = frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE
                           ? static_cast<int64_t>(frame->ch_layout.u.mask)
                           : 0;
  return ValidChannelLayout(frame->ch_layout.nb_channels, mask);
}

bool AudioGraphNeedsRebuild(const TPlaybackState* is, const AVFrame* frame, int lastSerial,
                            int serial) {
  const TAudioParams& source = is->AudioFilterSource;
  // For mono, the planar and packed forms of a sample format count as equal, since one channel is
  // laid out the same in both.
  return AudioFormatsDiffer(source.Fmt, static_cast<AVSampleFormat>(frame->format), source.Channels,
                            frame->ch_layout.nb_channels) ||
         source.ChannelLayout != FrameChannelLayout(frame) || source.Freq != frame->sample_rate ||
         (serial != lastSerial && is->Context->Live->RebuildFiltersOnSeek());
}

int RebuildAudioGraph(TPlaybackState* is, const AVFrame* frame, int* lastSerial, int serial) {
  // A reference into the state, not a copy: the log line has to come before the assignments below,
  // or it would show the new values as the old ones.
  TAudioParams& source = is->AudioFilterSource;
  const int64_t layout = FrameChannelLayout(frame);
  is->Context->Log(
      llDebug,
      "Audio frame changed from rate:%d ch:%d fmt:%s layout:%s serial:%d to rate:%d ch:%d "
      "fmt:%s layout:%s serial:%d",
      source.Freq, source.Channels, SampleFormatName(source.Fmt),
      LayoutText(source.ChannelLayout).c_str(), *lastSerial, frame->sample_rate,
      frame->ch_layout.nb_channels, SampleFormatName(frame->format), LayoutText(layout).c_str(),
      serial);
  source.Fmt = static_cast<AVSampleFormat>(frame->format);
  source.Channels = frame->ch_layout.nb_channels;
  source.ChannelLayout = layout;
  source.Freq = frame->sample_rate;
  *lastSerial = serial;
  // The build reads AudioFilterSource for the source's arguments, so the frame's format has to be
  // stored first. The stored format and serial stay even when the build fails; the result tells
  // the caller.
  return ConfigureAudioFilters(is, is->Context->Live->AudioFilters(), true);
}
