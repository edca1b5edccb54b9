// The video and audio filter graphs on generated clips: what each graph is built of, what comes
// out of it, and when it is rebuilt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/opt.h>
}

#include "ffruntime/AVCodecBinding.h"
#include "ffruntime/AVFilterBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/FFDeleters.h"
#include "ffruntime/FFLog.h"
#include "ffruntime/FFUtils.h"
#include "player/decode/FilterGraphs.h"
#include "player/decode/FrameDecoding.h"
#include "player/PlaybackState.h"
#include "tests/player/PlayerTestSupport.h"
#include "tools/decode/PictureCode.h"

namespace {

// The value of an option of a filter, as text; "<unset>" for a text option never set.
std::string OptionText(void* object, const char* name) {
  // Two flags matter here. AV_OPT_SEARCH_CHILDREN also finds options that belong to child objects,
  // and AV_OPT_ALLOW_NULL leaves value null for a text option never set, where the call would
  // otherwise hand back an empty string. The audio tests need that difference between unset and
  // empty.
  uint8_t* value = nullptr;
  if (ff::av_opt_get(object, name, AV_OPT_SEARCH_CHILDREN | AV_OPT_ALLOW_NULL, &value) < 0)
    return "<none>";
  if (!value) return "<unset>";
  // av_opt_get allocates the text for its caller, so it is copied before it is freed.
  std::string text = reinterpret_cast<char*>(value);
  ff::av_free(value);
  return text;
}

// Decodes the first frames of one stream of a clip into a playback state set up as the stream
// component open leaves it.
class TStreamRig {
 public:
  // Members are initialised in the order of their declaration, so Input must stay first: Decoder
  // takes its codec context. The body queues every packet and then the drain, so Next() can be
  // called until the end without feeding anything more.
  TStreamRig(const std::string& file, AVMediaType type)
      : Input(file, type), State(MakeState()), Decoder(Input.Codec()) {
    TPlaybackState* is = State.get();
    is->FormatContext = Input.Format();
    TStreamDecoder& d = type == AVMEDIA_TYPE_VIDEO ? is->VideoDecoder : is->AudioDecoder;
    d.CodecContext = Input.Codec();
    d.PacketSerial = 1;
    if (type == AVMEDIA_TYPE_VIDEO) is->VideoStream = Input.Stream();
    Decoder.Start();
    for (size_t i = 0; i < Input.Packets().size(); i++) Decoder.Put(Input.PacketCopy(i));
    Decoder.PutDrain();
  }
  // Runs before the members are destroyed, so the state goes away without a pointer to a stream
  // that belongs to Input.
  ~TStreamRig() { State->VideoStream = nullptr; }

  // The next decoded frame (nil at the end).
  TFramePtr Next() {
    TFramePtr frame = MakeFrame();
    // Any result of Step other than 1 gives null, so a decoding error looks like the end of the
    // clip to the caller.
    return Decoder.Step(frame.get()) == 1 ? std::move(frame) : nullptr;
  }

  TTestInput Input;
  TStatePtr State;
  TDecoderRig Decoder;
};

// A video graph built for the first picture of a clip, and the first picture out of it.
// rotateTag, when given, becomes the stream's "rotate" tag before the graph is built.
struct TVideoGraphRun {
  // Does the whole run in the constructor. A clip without a picture throws; a graph that can't be
  // configured leaves its negative code in Result and Output null, so a test has to check Result
  // before it touches Output.
  TVideoGraphRun(const std::string& file, const std::string& chain, const char* rotateTag = nullptr)
      : Rig(file, AVMEDIA_TYPE_VIDEO) {
    // Changes only the opened stream's metadata in memory, not the clip on disk, so one clip can
    // serve for many tags.
    if (rotateTag) ff::av_dict_set(&Rig.Input.Stream()->metadata, "rotate", rotateTag, 0);
    Graph.reset(ff::avfilter_graph_alloc());
    TFramePtr frame = Rig.Next();
    if (!frame) throw std::runtime_error("no picture in " + file);
    Result = ConfigureVideoFilters(Graph.get(), Rig.State.get(), frame.get(), chain);
    if (Result < 0) return;
    Output = MakeFrame();
    if (ff::av_buffersrc_add_frame(Rig.State->InVideoFilter, frame.get()) >= 0)
      ff::av_buffersink_get_frame_flags(Rig.State->OutVideoFilter, Output.get(), 0);
  }

  // Instance names from the source to the sink, without the converters the graph inserts itself.
  std::vector<std::string> Chain() const {
    // Follows the first output of each filter, which is enough for a linear graph; a side branch
    // would not show up. The walk ends at the sink, which has no outputs.
    std::vector<std::string> names;
    for (const AVFilterContext* f = Rig.State->InVideoFilter; f;
         f = f->nb_outputs ? f->outputs[0]->dst : nullptr)
      if (std::string(f->name).rfind("auto_", 0) != 0) names.push_back(f->name);
    return names;
  }
  const AVFilterContext* Find(const char* name) const {
    return ff::avfilter_graph_get_filter(Graph.get(), name);
  }

  TStreamRig Rig;
  // Owned here, while the state's InVideoFilter and OutVideoFilter point into it: they are good
  // only as long as this graph lives.
  TFilterGraphPtr Graph;
  TFramePtr Output;
  int Result = -1;
};

using TNames = std::vector<std::string>;

// The source picture is 320x240. A quarter turn swaps the sides to 240x320, a half turn is made of
// two flips and keeps them, and an odd angle such as 45 goes through the rotate filter, also at
// 320x240. The crop before the sink is there in every case, rotated or not.
TEST(VideoGraphTest, StreamRotationInsertsTheMatchingFilters) {
  struct TCase {
    const char* clip;
    const char* options;
    bool autoRotate;
    TNames chain;
    int width, height;
  };
  const TCase cases[] = {
      {"rot90.mp4",
       "--rotate 90 --frames 2",
       true,
       {"player_buffer", "player_transpose", "player_crop", "player_buffersink"},
       240,
       320},
      {"rot270.mp4",
       "--rotate 270 --frames 2",
       true,
       {"player_buffer", "player_transpose", "player_crop", "player_buffersink"},
       240,
       320},
      {"rot180.mp4",
       "--rotate 180 --frames 2",
       true,
       {"player_buffer", "player_vflip", "player_hflip", "player_crop", "player_buffersink"},
       320,
       240},
      {"rot45.mp4",
       "--rotate 45 --frames 2",
       true,
       {"player_buffer", "player_rotate", "player_crop", "player_buffersink"},
       320,
       240},
      {"rot0.mp4",
       "--frames 2",
       true,
       {"player_buffer", "player_crop", "player_buffersink"},
       320,
       240},
      {"rot0m.mp4",
       "--rotate 0 --frames 2",
       true,
       {"player_buffer", "player_crop", "player_buffersink"},
       320,
       240},
      {"rot90.mkv",
       "--rotate 90 --frames 2",
       true,  // a tag without a display matrix
       {"player_buffer", "player_transpose", "player_crop", "player_buffersink"},
       240,
       320},
      {"rot90.mp4",
       "--rotate 90 --frames 2",
       false,
       {"player_buffer", "player_crop", "player_buffersink"},
       320,
       240},
  };
  for (const TCase& c : cases) {
    // Has to come before the run, whose constructor already configures the graph.
    TestPlayer().SetAutoRotate(c.autoRotate);
    TVideoGraphRun run(MakeClip(c.clip, c.options), "");
    ASSERT_EQ(0, run.Result) << c.clip;
    EXPECT_EQ(c.chain, run.Chain()) << c.clip << " auto-rotate " << c.autoRotate;
    EXPECT_EQ(c.width, run.Output->width) << c.clip;
    EXPECT_EQ(c.height, run.Output->height) << c.clip;
  }
  // The last case switched rotation off. The runs below pass no clip options and lean on the
  // rotated clips the loop made under the same names, so they must stay after it.
  TestPlayer().SetAutoRotate(true);
  TVideoGraphRun clockwise(MakeClip("rot90.mp4", ""), "");
  EXPECT_EQ("1", OptionText(clockwise.Find("player_transpose")->priv, "dir"));  // clock
  TVideoGraphRun counter(MakeClip("rot270.mp4", ""), "");
  EXPECT_EQ("2", OptionText(counter.Find("player_transpose")->priv, "dir"));  // cclock
  TVideoGraphRun angle(MakeClip("rot45.mp4", ""), "");
  // The rotate filter takes its angle in radians as an expression, so the degrees are passed on
  // with their conversion: 45*PI/180 is about 0.785.
  EXPECT_EQ("45*PI/180", OptionText(angle.Find("player_rotate")->priv, "angle"));
}

// The clip carries no rotation of its own, so the tag alone decides the chain. A tag of 0 adds no
// filter, like no tag at all.
TEST(VideoGraphTest, RotateTagCountsOnlyWithoutADisplayMatrix) {
  struct TCase {
    const char* tag;
    bool autoRotate;
    TNames chain;
  };
  const TCase cases[] = {
      {"0", true, {"player_buffer", "player_crop", "player_buffersink"}},
      {"90", true, {"player_buffer", "player_transpose", "player_crop", "player_buffersink"}},
      {"180",
       true,
       {"player_buffer", "player_vflip", "player_hflip", "player_crop", "player_buffersink"}},
      {"30", true, {"player_buffer", "player_rotate", "player_crop", "player_buffersink"}},
      {"90", false, {"player_buffer", "player_crop", "player_buffersink"}},
      // Tags that are no plain number are passed over: none reaches the rotate filter's options.
      {"0:ow=64:oh=64", true, {"player_buffer", "player_crop", "player_buffersink"}},
      {"ninety", true, {"player_buffer", "player_crop", "player_buffersink"}},
  };
  for (const TCase& c : cases) {
    TestPlayer().SetAutoRotate(c.autoRotate);
    TVideoGraphRun run(MakeClip("rot0.mp4", "--frames 2"), "", c.tag);
    ASSERT_EQ(0, run.Result) << c.tag;
    // Digits only, so no sign, point or space. In "0:ow=64:oh=64" the search stops at index 1, the
    // colon, and the tag is no number; "ninety" already fails at index 0.
    const bool number = std::string(c.tag).find_first_not_of("0123456789") == std::string::npos;
    // Holds with auto-rotate off too: the tag "90" is still reported then, and only the graph
    // leaves out the transpose.
    EXPECT_EQ(number ? c.tag : "", StreamRotation(run.Rig.Input.Stream()));
    EXPECT_EQ(c.chain, run.Chain()) << "tag " << c.tag << " auto-rotate " << c.autoRotate;
    // Had the text reached the rotate filter, ow=64 and oh=64 would have set its output size to
    // 64x64; a width of 320 shows that it did not.
    if (!number) {
      EXPECT_EQ(320, run.Output->width) << c.tag << ": the picture keeps its size";
    }
  }
  // A display matrix wins over the tag.
  TestPlayer().SetAutoRotate(true);
  // Tag and matrix disagree on purpose, 180 against 90, so the answer tells which of them was
  // used.
  TVideoGraphRun matrix(MakeClip("rot90.mp4", "--rotate 90 --frames 2"), "", "180");
  EXPECT_EQ("90", StreamRotation(matrix.Rig.Input.Stream()));
}

// 4:2:0 chroma has half the luma's columns and rows, so the odd last column and line are cut:
// 1281x721 becomes 1280x720.
TEST(VideoGraphTest, OddPictureLeavesTheGraphEvenSizedInYuv420) {
  TVideoGraphRun run(MediaFile("odd_1281x721.mp4"), "");
  ASSERT_EQ(0, run.Result);
  EXPECT_EQ(1280, run.Output->width);
  EXPECT_EQ(720, run.Output->height);
  EXPECT_EQ(AV_PIX_FMT_YUV420P, run.Output->format);
}

// Parsed_ names come from libavfilter's chain parser, which appends the filter's position in the
// chain: "vflip,null" gives Parsed_vflip_0 and Parsed_null_1.
TEST(VideoGraphTest, EngineChainsRunBeforeTheGraphsOwnFilters) {
  struct TCase {
    std::string chain;
    TNames names;
    bool flipped;
  };
  const TCase cases[] = {
      {"", {"player_buffer", "player_crop", "player_buffersink"}, false},
      {"vflip", {"player_buffer", "Parsed_vflip_0", "player_crop", "player_buffersink"}, true},
      {"null", {"player_buffer", "Parsed_null_0", "player_crop", "player_buffersink"}, false},
      {"vflip,null",
       {"player_buffer", "Parsed_vflip_0", "Parsed_null_1", "player_crop", "player_buffersink"},
       true},
  };
  for (const TCase& c : cases) {
    TVideoGraphRun run(MediaFile("h264_aac.mp4"), c.chain);
    ASSERT_EQ(0, run.Result) << c.chain;
    EXPECT_EQ(c.names, run.Chain()) << c.chain;
    if (!c.chain.empty()) {
      // The graph's filter array has an order of its own, apart from the links that Chain()
      // follows, so it is checked separately.
      EXPECT_EQ(0u, std::string(run.Graph->filters[0]->name).rfind("Parsed_", 0))
          << "the chain's filters come first";
    }
    // The clip's pictures carry a readable code with their frame number. It shows that the first
    // picture came through and which way up it is, so a vflip that is linked but has no effect
    // would be noticed.
    const framecode::TReading reading = ReadPictureCode(run.Output.get());
    ASSERT_TRUE(reading.Readable) << c.chain << ": " << reading.Reason;
    EXPECT_EQ(0, reading.Frame) << c.chain;
    EXPECT_EQ(c.flipped, reading.Flipped) << c.chain;
  }
}

TEST(VideoGraphTest, BadChainFailsWithTheFFmpegResult) {
  // The constructor returns before it makes Output, so Result is all there is to look at here.
  TVideoGraphRun run(MediaFile("h264_aac.mp4"), "nosuchfilter");
  EXPECT_LT(run.Result, 0);
}

TEST(VideoGraphTest, RebuildsOnFormatOrChainChangeAndOnSeekOnlyWhenAsked) {
  TStreamRig rig(MediaFile("h264_aac.mp4"), AVMEDIA_TYPE_VIDEO);
  TCustomPlayer& player = TestPlayer();
  TFramePtr frame = rig.Next();
  // Describes the picture and chain the graph was last built for. RebuildVideoGraph fills it in
  // and VideoGraphNeedsRebuild compares against it; still at its defaults, it asks for a first
  // build.
  TVideoGraphConfig config;
  AVFilterGraph* graph = nullptr;
  TLogCapture log;
  ASSERT_TRUE(VideoGraphNeedsRebuild(*rig.State->Context, config, frame.get(), 1));
  ASSERT_EQ(0, RebuildVideoGraph(rig.State.get(), &graph, &config, frame.get(), 1));
  EXPECT_EQ(320, config.PictureWidth);
  EXPECT_EQ(AV_PIX_FMT_YUV420P, config.PictureFormat);
  // The quotient of the rate, with a denominator of 0 raised to 1 so that an unknown rate fails
  // the check instead of dividing by zero.
  EXPECT_EQ(25, config.FrameRate.num / std::max(config.FrameRate.den, 1));
  EXPECT_FALSE(VideoGraphNeedsRebuild(*rig.State->Context, config, frame.get(), 1));
  EXPECT_FALSE(VideoGraphNeedsRebuild(*rig.State->Context, config, frame.get(), 2))
      << "a seek alone keeps the graph";
  player.SetRebuildFiltersOnSeek(true);
  EXPECT_TRUE(VideoGraphNeedsRebuild(*rig.State->Context, config, frame.get(), 2));
  player.SetRebuildFiltersOnSeek(false);
  // Only the field is changed, not the buffers, so the frame must not be filtered in this state;
  // it is just compared, then put back.
  frame->width = 640;
  EXPECT_TRUE(VideoGraphNeedsRebuild(*rig.State->Context, config, frame.get(), 1));
  frame->width = 320;

  // Unlike the resampler options, a new chain is noticed by a playback that is already open.
  player.SetVideoFilters("vflip");
  ASSERT_TRUE(VideoGraphNeedsRebuild(*rig.State->Context, config, frame.get(), 1));
  ASSERT_EQ(0, RebuildVideoGraph(rig.State.get(), &graph, &config, frame.get(), 1));
  EXPECT_EQ("vflip", config.Filters);
  const std::vector<std::string> lines = log.Lines();
  // Both sides read the same because only the chain changed. The first build started from an empty
  // configuration, so its line differs and is not counted.
  const std::string changed =
      "Video frame changed from size:320x240 format:yuv420p serial:1 to size:320x240 "
      "format:yuv420p serial:1";
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(), changed)) << "only a rebuild is logged";
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(), std::string("Parse filters: vflip")));
  // The graph is held by a plain pointer, so the test frees the one left by the last rebuild.
  ff::avfilter_graph_free(&graph);
}

// An audio graph as the audio component opens it, the device format taken from its output.
struct TAudioGraphRig {
  explicit TAudioGraphRig(const std::string& file) : Rig(file, AVMEDIA_TYPE_AUDIO) {
    TPlaybackState* is = Rig.State.get();
    const AVCodecContext* codec = Rig.Input.Codec();
    is->AudioFilterSource = {codec->sample_rate,
                             codec->ch_layout.nb_channels,
                             static_cast<int64_t>(codec->ch_layout.u.mask),
                             codec->sample_fmt,
                             0,
                             0};
  }
  // May be called again on the same rig. AudioTarget can only be filled after a successful
  // configuration, since the sink's input link holds the negotiated rate and layout only then; a
  // failure leaves the earlier target as it was.
  int Open(const std::string& chain) {
    TPlaybackState* is = Rig.State.get();
    const int ret = ConfigureAudioFilters(is, chain, false);
    if (ret < 0) return ret;
    const AVFilterLink* out = is->OutAudioFilter->inputs[0];
    is->AudioTarget = {out->sample_rate,
                       out->ch_layout.nb_channels,
                       static_cast<int64_t>(out->ch_layout.u.mask),
                       AV_SAMPLE_FMT_S16,
                       0,
                       0};
    return ret;
  }
  // Also right after a failed Open: avfilter_graph_free does nothing for a null graph.
  ~TAudioGraphRig() { ff::avfilter_graph_free(&Rig.State->AudioGraph); }
  TStreamRig Rig;
};

TEST(AudioGraphTest, ResamplerOptionsComeFromTheOptionSet) {
  TAudioGraphRig rig(MediaFile("h264_aac.mp4"));
  // Shows that a new graph has the option unset, so the empty text seen after Open was put there
  // by the configuration.
  TFilterGraphPtr fresh(ff::avfilter_graph_alloc());
  ASSERT_EQ("<unset>", OptionText(fresh.get(), "aresample_swr_opts"));
  ASSERT_EQ(0, rig.Open(""));
  EXPECT_EQ("", OptionText(rig.Rig.State->AudioGraph, "aresample_swr_opts"))
      << "an empty dictionary sets the empty text";
  // The options are the playback's from its open on: a later change waits for the next one.
  ff::av_dict_set(&TestPlayer().FOptions->SwrOptions, "dither_method", "triangular", 0);
  ff::av_dict_set(&TestPlayer().FOptions->SwrOptions, "filter_size", "16", 0);
  ASSERT_EQ(0, rig.Open(""));
  EXPECT_EQ("", OptionText(rig.Rig.State->AudioGraph, "aresample_swr_opts"));
  // A new rig makes a new state, which picks up the changed options. They appear as key=value
  // pairs joined by colons, in the order they were set.
  TAudioGraphRig next(MediaFile("h264_aac.mp4"));
  ASSERT_EQ(0, next.Open(""));
  EXPECT_EQ("dither_method=triangular:filter_size=16",
            OptionText(next.Rig.State->AudioGraph, "aresample_swr_opts"));
}

TEST(AudioGraphTest, OutputIsSixteenBitAndAFailedChainFreesTheGraph) {
  TAudioGraphRig rig(MediaFile("h264_aac.mp4"));
  ASSERT_EQ(0, rig.Open("volume=0.5"));
  // Must be read before the failing Open, which frees the graph this filter belongs to.
  EXPECT_EQ(AV_SAMPLE_FMT_S16, rig.Rig.State->OutAudioFilter->inputs[0]->format);
  EXPECT_LT(rig.Open("nosuchfilter"), 0);
  EXPECT_EQ(nullptr, rig.Rig.State->AudioGraph);
}

TEST(AudioGraphTest, SampleRateChangeMidStreamRebuildsWithTheDeviceFormatForced) {
  TAudioGraphRig rig(MediaFile("h264_aac.mp4"));  // 48 kHz stereo
  ASSERT_EQ(0, rig.Open(""));
  TPlaybackState* is = rig.Rig.State.get();
  TCustomPlayer& player = TestPlayer();
  int lastSerial = -1;
  TFramePtr first = rig.Rig.Next();
  // The serials differ here as well, -1 against 1, yet the format is the same and rebuilding on
  // seek is off, so the graph stays.
  EXPECT_FALSE(AudioGraphNeedsRebuild(is, first.get(), lastSerial, 1));
  EXPECT_FALSE(AudioGraphNeedsRebuild(is, first.get(), 1, 2)) << "a seek alone keeps the graph";
  player.SetRebuildFiltersOnSeek(true);
  EXPECT_TRUE(AudioGraphNeedsRebuild(is, first.get(), 1, 2));
  player.SetRebuildFiltersOnSeek(false);

  // The stream goes on at 44.1 kHz.
  TStreamRig other(MediaFile("cover.mp3"), AVMEDIA_TYPE_AUDIO);
  TFramePtr changed = other.Next();
  ASSERT_EQ(44100, changed->sample_rate);
  ASSERT_TRUE(AudioGraphNeedsRebuild(is, changed.get(), lastSerial, 1));
  // Takes over the new source format and the serial, while AudioTarget stays at the 48 kHz stereo
  // of the first open, which the new graph has to deliver.
  ASSERT_EQ(0, RebuildAudioGraph(is, changed.get(), &lastSerial, 1));
  EXPECT_EQ(44100, is->AudioFilterSource.Freq);
  EXPECT_EQ(1, lastSerial);

  TFramePtr out = MakeFrame();
  int received = 0;
  // Starts with the very frame the graph was rebuilt for. The resampler may hold samples back, so
  // further frames are fed until something comes out.
  for (TFramePtr frame = std::move(changed); frame && received == 0; frame = other.Next()) {
    ASSERT_GE(ff::av_buffersrc_add_frame(is->InAudioFilter, frame.get()), 0);
    while (ff::av_buffersink_get_frame_flags(is->OutAudioFilter, out.get(), 0) >= 0) {
      EXPECT_EQ(48000, out->sample_rate) << "the device keeps its own format";
      EXPECT_EQ(2, out->ch_layout.nb_channels);
      EXPECT_EQ(AV_SAMPLE_FMT_S16, out->format);
      // The same frame receives every output, so its buffers are released before the next call
      // fills it.
      ff::av_frame_unref(out.get());
      received++;
    }
  }
  // Without this the test would pass even if nothing came out, as the format checks inside the
  // loop would not have run.
  EXPECT_GT(received, 0);
}

}  // namespace
