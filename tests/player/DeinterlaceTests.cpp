// Deinterlacing with the engine's chain: pictures built here (progressive ones with 1-pixel
// hairlines next to a moving box, interlaced ones whose box moved between the fields) through
// the deinterlacing stage and the video graph. Progressive pictures come out at once and bit
// for bit; interlaced ones lose their combing, in order, also at the end, after a seek and at
// sizes the deinterlacer refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include "engine/AVLibLocation.h"
#include "ffruntime/AVFilterBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/FFDeleters.h"
#include "player/decode/DeinterlaceStage.h"
#include "player/decode/FilterGraphs.h"
#include "player/PlaybackState.h"
#include "tests/player/PlayerTestSupport.h"

namespace {

constexpr AVRational kTimeBase{1, 25};
constexpr uint8_t kGrey = 128;
constexpr uint8_t kBox = 235;
constexpr uint8_t kHairline = 16;
constexpr int kBoxSize = 24;
constexpr int kFieldShift = 8;  // how far the box moves between the two fields

enum TPicture : int32_t { ptProgressive, ptInterlaced };

uint8_t& Luma(AVFrame* f, int x, int y) { return f->data[0][y * f->linesize[0] + x]; }
uint8_t LumaAt(const AVFrame* f, int x, int y) { return f->data[0][y * f->linesize[0] + x]; }

// A 4:2:0 picture with a box that moves with pts. A progressive one has a hairline just above
// and just below the box, across the width; an interlaced one shows the box of its second field
// (odd lines) kFieldShift further on, as a camera does that takes the fields apart in time.
TFramePtr MakePicture(int width, int height, int64_t pts, TPicture kind) {
  TFramePtr frame = MakeFrame();
  frame->width = width;
  frame->height = height;
  frame->format = AV_PIX_FMT_YUV420P;
  if (ff::av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  for (int p = 0; p < 3; p++) {
    const int rows = p ? (height + 1) / 2 : height;
    const int columns = p ? (width + 1) / 2 : width;
    for (int y = 0; y < rows; y++)
      std::memset(frame->data[p] + y * frame->linesize[p], kGrey, columns);
  }
  const int top = height / 3;
  for (int y = top; y < std::min(height, top + kBoxSize); y++) {
    const int shift = kind == ptInterlaced && y % 2 ? kFieldShift : 0;
    for (int x = 0; x < kBoxSize; x++) {
      const int column = static_cast<int>(pts) * 2 * kFieldShift + shift + x;
      if (column < width) Luma(frame.get(), column, y) = kBox;
    }
  }
  if (kind == ptProgressive) {
    for (const int y : {top - 2, top + kBoxSize + 1})
      if (y >= 0 && y < height)
        std::memset(frame->data[0] + y * frame->linesize[0], kHairline, width);
  }
  frame->pts = pts;
  frame->interlaced_frame = kind == ptInterlaced;
  frame->top_field_first = kind == ptInterlaced;
  return frame;
}

// Whether b has a's pixels (upside down when flipped).
bool SamePixels(const AVFrame* a, const AVFrame* b, bool flipped = false) {
  if (a->width != b->width || a->height != b->height || a->format != b->format) return false;
  for (int p = 0; p < 3; p++) {
    const int rows = p ? (a->height + 1) / 2 : a->height;
    const int columns = p ? (a->width + 1) / 2 : a->width;
    for (int y = 0; y < rows; y++) {
      const int from = flipped ? rows - 1 - y : y;
      if (std::memcmp(a->data[p] + from * a->linesize[p], b->data[p] + y * b->linesize[p], columns))
        return false;
    }
  }
  return true;
}

// Luma pixels that stand out from both vertical neighbours the same way (a comb tooth, or a
// hairline).
int Teeth(const AVFrame* f) {
  int teeth = 0;
  for (int y = 1; y + 1 < f->height; y++)
    for (int x = 0; x < f->width; x++) {
      const int up = LumaAt(f, x, y) - LumaAt(f, x, y - 1);
      const int down = LumaAt(f, x, y) - LumaAt(f, x, y + 1);
      if ((up > 32 && down > 32) || (up < -32 && down < -32)) teeth++;
    }
  return teeth;
}

// A picture the stage gave out, with the number of pictures pushed by then.
struct TPassed {
  TFramePtr Picture;
  int PushedBefore;
};

// The engine's deinterlacer in a stage; every picture passed on is kept.
struct TStageRun {
  TStageRun() : Context(TestPlayer().TakePlaybackContext()), Stage(Context) {
    Stage.SetFilter(kDeinterlaceFilter);
  }

  void Push(TFramePtr frame, int serial = 1) {
    Pushed++;
    ASSERT_EQ(0, Stage.Push(frame.get(), kTimeBase, serial, Keep()));
  }
  void Flush(int serial = 1) { ASSERT_EQ(0, Stage.Flush(serial, Keep())); }
  TPictureSink Keep() {
    return [this](AVFrame* picture) {
      TFramePtr copy(ff::av_frame_clone(picture));
      Passed.push_back({std::move(copy), Pushed});
      return 0;
    };
  }
  std::vector<int64_t> PassedPts() const {
    std::vector<int64_t> pts;
    for (const TPassed& p : Passed) pts.push_back(p.Picture->pts);
    return pts;
  }

  TPlaybackContext Context;  // the stage logs through it
  TDeinterlaceStage Stage;
  std::vector<TPassed> Passed;
  int Pushed = 0;
};

TEST(DeinterlaceStageTest, ChainSplitsOffALeadingDeinterlacerOnly) {
  const std::string engine = kDeinterlaceFilter;
  const struct {
    std::string chain;
    std::string deinterlacer;
    std::string rest;
  } cases[] = {
      {"", "", ""},
      {"vflip", "", "vflip"},
      {engine, engine, ""},
      {engine + ",vflip", engine, "vflip"},
      {"bwdif=deint=interlaced,hflip,vflip", "bwdif=deint=interlaced", "hflip,vflip"},
      {"bwdif", "bwdif", ""},
      {"vflip," + engine, "", "vflip," + engine},  // not first: the graph runs it with the rest
      {"[in]yadif[x];[x]vflip[out]", "", "[in]yadif[x];[x]vflip[out]"},  // labelled: left whole
      {"yadifx", "", "yadifx"},
      {"kerndeint=thresh=10", "", "kerndeint=thresh=10"},  // works picture by picture
  };
  for (const auto& c : cases) {
    const TChainParts parts = SplitDeinterlacer(c.chain);
    EXPECT_EQ(c.deinterlacer, parts.Deinterlacer) << c.chain;
    EXPECT_EQ(c.rest, parts.Rest) << c.chain;
  }
}

TEST(DeinterlaceStageTest, StreamFieldOrderFlagsPicturesThatDoNotSayIt) {
  const struct {
    AVFieldOrder order;
    bool flagged;  // the picture came flagged interlaced, top field first
    bool interlaced, topFirst;
  } cases[] = {
      {AV_FIELD_TT, false, true, true},
      {AV_FIELD_TB, false, true, true},
      {AV_FIELD_BB, false, true, false},
      {AV_FIELD_BT, false, true, false},
      {AV_FIELD_PROGRESSIVE, false, false, false},
      {AV_FIELD_UNKNOWN, false, false, false},
      {AV_FIELD_BB, true, true, true},  // the picture's own flags win
      {AV_FIELD_PROGRESSIVE, true, true, true},
  };
  for (const auto& c : cases) {
    TFramePtr frame = MakeFrame();
    frame->interlaced_frame = frame->top_field_first = c.flagged;
    TakeStreamFieldOrder(frame.get(), c.order);
    EXPECT_EQ(c.interlaced, frame->interlaced_frame != 0) << c.order << " " << c.flagged;
    EXPECT_EQ(c.topFirst, frame->top_field_first != 0) << c.order << " " << c.flagged;
  }
}

// Progressive pictures leave during their own push, untouched and with their time; interlaced
// ones a push later (or at the end), combing gone; the order is the order of decoding.
TEST(DeinterlaceStageTest, StagePassesProgressiveAtOnceAndDeinterlacesInOrder) {
  for (const std::string pattern : {"ppppp", "iiiii", "ppiipp", "ipipi", "piiip"}) {
    SCOPED_TRACE(pattern);
    TStageRun run;
    std::vector<TFramePtr> inputs;
    for (size_t i = 0; i < pattern.size(); i++) {
      const TPicture kind = pattern[i] == 'i' ? ptInterlaced : ptProgressive;
      inputs.push_back(MakePicture(320, 240, static_cast<int64_t>(i), kind));
      ASSERT_NO_FATAL_FAILURE(run.Push(TFramePtr(ff::av_frame_clone(inputs.back().get()))));
    }
    ASSERT_NO_FATAL_FAILURE(run.Flush());
    EXPECT_FALSE(run.Stage.Holding());
    std::vector<int64_t> all;
    for (size_t i = 0; i < pattern.size(); i++) all.push_back(static_cast<int64_t>(i));
    ASSERT_EQ(all, run.PassedPts()) << "every picture once, in order, with its own time";
    for (size_t i = 0; i < pattern.size(); i++) {
      const AVFrame* out = run.Passed[i].Picture.get();
      if (pattern[i] == 'p') {
        EXPECT_EQ(static_cast<int>(i) + 1, run.Passed[i].PushedBefore) << i << ": no delay";
        EXPECT_TRUE(SamePixels(inputs[i].get(), out)) << i << ": bit for bit, hairlines kept";
        EXPECT_GT(Teeth(out), 0) << i;
      } else {
        EXPECT_FALSE(out->interlaced_frame) << i;
        EXPECT_LT(Teeth(out) * 10, Teeth(inputs[i].get())) << i << ": the combing is gone";
      }
    }
  }
}

// A seek (a new serial) drops the picture held from the old position; the end of the stream
// gives out the last one.
TEST(DeinterlaceStageTest, SeekDropsTheHeldPictureAndTheEndGivesOutTheLast) {
  TStageRun run;
  run.Push(MakePicture(320, 240, 0, ptInterlaced), 1);
  run.Push(MakePicture(320, 240, 1, ptInterlaced), 1);
  EXPECT_TRUE(run.Stage.Holding());
  run.Push(MakePicture(320, 240, 10, ptInterlaced), 2);
  run.Push(MakePicture(320, 240, 11, ptInterlaced), 2);
  run.Flush(2);
  EXPECT_EQ((std::vector<int64_t>{0, 10, 11}), run.PassedPts());
  // A progressive picture of the new position passes at once, not behind the old one.
  run.Push(MakePicture(320, 240, 20, ptInterlaced), 3);
  run.Push(MakePicture(320, 240, 30, ptProgressive), 4);
  EXPECT_EQ((std::vector<int64_t>{0, 10, 11, 30}), run.PassedPts());
  run.Push(MakePicture(320, 240, 31, ptInterlaced), 4);
  run.Flush(4);
  EXPECT_EQ((std::vector<int64_t>{0, 10, 11, 30, 31}), run.PassedPts());
  // A seek whose pictures all lay before its target ends without one: the old picture stays out.
  run.Push(MakePicture(320, 240, 40, ptInterlaced), 5);
  run.Flush(6);
  EXPECT_EQ((std::vector<int64_t>{0, 10, 11, 30, 31}), run.PassedPts());
  EXPECT_FALSE(run.Stage.Holding());
}

// Sizes the deinterlacer refuses (fewer than 3 lines or columns) are shown as decoded, said
// once per size; the smallest it takes is deinterlaced; odd sizes of every kind pass.
TEST(DeinterlaceStageTest, TooSmallPicturesPassUndeinterlacedAndOddSizesWork) {
  const struct {
    int width, height;
    bool refused;
  } cases[] = {{1, 1, true},  {2, 2, true},  {2, 7, true},  {7, 2, true},      {3, 3, false},
               {5, 7, false}, {6, 6, false}, {7, 5, false}, {481, 271, false}, {350, 290, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    TLogCapture log;
    TStageRun run;
    std::vector<TFramePtr> inputs;
    for (int64_t pts = 0; pts < 3; pts++) {
      inputs.push_back(MakePicture(c.width, c.height, pts, ptInterlaced));
      run.Push(TFramePtr(ff::av_frame_clone(inputs.back().get())));
    }
    run.Flush();
    ASSERT_EQ((std::vector<int64_t>{0, 1, 2}), run.PassedPts());
    int leftOut = 0;
    for (const std::string& line : log.Lines())
      leftOut += line.rfind("Deinterlacing left out for", 0) == 0;
    EXPECT_EQ(c.refused ? 1 : 0, leftOut);
    for (size_t i = 0; i < inputs.size(); i++) {
      EXPECT_EQ(c.width, run.Passed[i].Picture->width);
      EXPECT_EQ(c.height, run.Passed[i].Picture->height);
      if (c.refused) {
        EXPECT_TRUE(SamePixels(inputs[i].get(), run.Passed[i].Picture.get())) << i;
        EXPECT_EQ(static_cast<int>(i) + 1, run.Passed[i].PushedBefore) << i << ": no delay";
      }
    }
  }
}

// Through the video graph the engine's chain builds (a vertical flip after the deinterlacer):
// the flipped progressive picture is the input flipped, bit for bit; the interlaced one is
// flipped and without combing. The graph itself holds no deinterlacer.
TEST(DeinterlaceStageTest, EngineChainThroughTheVideoGraphKeepsHairlinesAndRemovesCombing) {
  TTestInput input(MediaFile("h264_aac.mp4"), AVMEDIA_TYPE_VIDEO);  // 320x240
  TStatePtr state = MakeState();
  TPlaybackState* is = state.get();
  is->FormatContext = input.Format();
  is->VideoStream = input.Stream();
  is->VideoDecoder.CodecContext = input.Codec();
  struct TStreamRelease {  // the stream is the input's, not the state's
    TPlaybackState* State;
    ~TStreamRelease() { State->VideoStream = nullptr; }
  } release{is};
  TCustomPlayer& player = TestPlayer();
  player.SetVideoFilters(std::string(kDeinterlaceFilter) + ",vflip");
  const AVRational timeBase = is->VideoStream->time_base;

  TDeinterlaceStage stage(*is->Context);
  stage.SetFilter(SplitDeinterlacer(player.VideoFilters()).Deinterlacer);
  AVFilterGraph* graph = nullptr;
  TVideoGraphConfig config;
  std::vector<TFramePtr> out;
  const TPictureSink filter = [&](AVFrame* picture) {
    if (VideoGraphNeedsRebuild(*is->Context, config, picture, 1)) {
      const int built = RebuildVideoGraph(is, &graph, &config, picture, 1);
      if (built < 0) return built;
    }
    int ret = ff::av_buffersrc_add_frame(is->InVideoFilter, picture);
    TFramePtr filtered = MakeFrame();
    while (ret >= 0 &&
           ff::av_buffersink_get_frame_flags(is->OutVideoFilter, filtered.get(), 0) >= 0) {
      out.push_back(std::move(filtered));
      filtered = MakeFrame();
    }
    return ret;
  };
  const char pattern[] = "ppiipp";
  std::vector<TFramePtr> inputs;
  for (int i = 0; pattern[i]; i++) {
    const TPicture kind = pattern[i] == 'i' ? ptInterlaced : ptProgressive;
    // In the stream's time base, one picture every 1/25 s.
    inputs.push_back(MakePicture(320, 240, i, kind));
    inputs.back()->pts = ff::av_rescale_q(i, kTimeBase, timeBase);
    TFramePtr frame(ff::av_frame_clone(inputs.back().get()));
    ASSERT_EQ(0, stage.Push(frame.get(), timeBase, 1, filter)) << i;
    if (kind == ptProgressive) {
      ASSERT_FALSE(out.empty());
      EXPECT_EQ(inputs.back()->pts, out.back()->pts) << i << ": out at once, with its time";
    }
  }
  ASSERT_EQ(0, stage.Flush(1, filter));
  for (unsigned f = 0; f < graph->nb_filters; f++)
    EXPECT_EQ(nullptr, std::strstr(graph->filters[f]->name, "yadif")) << graph->filters[f]->name;

  ASSERT_EQ(inputs.size(), out.size());
  for (size_t i = 0; i < inputs.size(); i++) {
    EXPECT_EQ(inputs[i]->pts, out[i]->pts) << i;
    if (pattern[i] == 'p')
      EXPECT_TRUE(SamePixels(inputs[i].get(), out[i].get(), true))
          << i << ": hairlines kept, bit for bit";
    else
      EXPECT_LT(Teeth(out[i].get()) * 10, Teeth(inputs[i].get())) << i << ": the combing is gone";
  }
  ff::avfilter_graph_free(&graph);
}

}  // namespace
