// The FFmpeg helpers the layer computes itself and the bound arithmetic and allocation helpers,
// against the library's own answers where the library has them.
#include <gtest/gtest.h>

#include <climits>

#include "ffruntime/FFBindings.h"
#include "tests/ffruntime/MediaTestSupport.h"

extern "C" {
#include <libavfilter/avfilter.h>
}

using namespace mediatest;

namespace {

class FFHelpersTest : public TDecoderLibrariesTest {
 protected:
  void SetUp() override {
    TDecoderLibrariesTest::SetUp();
    ASSERT_TRUE(FFLoader()->Load(libAVFilter)) << FFLoader()->LastError();
  }
};

}  // namespace

TEST_F(FFHelpersTest, ArithmeticMatchesTheLibrary) {
  for (unsigned v : {0u, 1u, 2u, 3u, 255u, 256u, 65535u, 65536u, 0x7fffffffu, 0xffffffffu})
    EXPECT_EQ(ff::av_log2(v), v ? 31 - __builtin_clz(v) : 0) << v;
  const AVRational cases[][2] = {{{1, 2}, {3, 4}}, {{-5, 7}, {10, 3}}, {{30000, 1001}, {1, 25}}};
  for (const auto& c : cases) {
    const AVRational ours = ff::av_div_q(c[0], c[1]);
    const AVRational product = ff::av_mul_q(c[0], ff::av_inv_q(c[1]));  // the library's
    EXPECT_EQ(ours.num, product.num);
    EXPECT_EQ(ours.den, product.den);
    EXPECT_EQ(ff::av_cmp_q(c[0], c[1]), ff::av_q2d(c[0]) < ff::av_q2d(c[1]) ? -1 : 1);
  }
  EXPECT_EQ(ff::av_cmp_q({0, 0}, {1, 2}), INT_MIN);
  EXPECT_EQ(ff::av_clip(7, 0, 5), 5);
  EXPECT_EQ(ff::av_clip(-7, 0, 5), 0);
}

TEST_F(FFHelpersTest, ArrayAllocationRefusesOverflowingSizes) {
  // Beyond the allocation limit (INT_MAX bytes) and beyond size_t: refused without allocating.
  struct TSize {
    size_t Count, ElementSize;
  };
  // volatile: sizes the compiler can see would draw its too-large-allocation warning.
  static volatile const TSize kTooLarge[] = {
      {INT_MAX / 2 + 1, 2}, {INT_MAX / 4, 8}, {SIZE_MAX / 2, 4}};
  for (const volatile TSize& size : kTooLarge) {
    EXPECT_EQ(ff::av_malloc_array(size.Count, size.ElementSize), nullptr) << size.Count;
    EXPECT_EQ(ff::av_mallocz_array(size.Count, size.ElementSize), nullptr) << size.Count;
  }
  auto* block = static_cast<uint8_t*>(ff::av_mallocz_array(16, 4));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
  ff::av_free(block);
}

// The integer-list option as the player sets a buffer sink's formats.
TEST_F(FFHelpersTest, IntListOptionSetsABufferSinksFormats) {
  AVFilterGraph* graph = ff::avfilter_graph_alloc();
  ASSERT_NE(graph, nullptr);
  AVFilterContext* sink =
      ff::avfilter_graph_alloc_filter(graph, ff::avfilter_get_by_name("buffersink"), "out");
  ASSERT_NE(sink, nullptr);
  const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA, AV_PIX_FMT_NONE};
  EXPECT_GE(
      ff::av_opt_set_int_list(sink, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN),
      0);
  EXPECT_LT(ff::av_opt_set_int_list(sink, "kvx_no_option", formats, AV_PIX_FMT_NONE,
                                    AV_OPT_SEARCH_CHILDREN),
            0);
  EXPECT_EQ(ff::avfilter_init_str(sink, nullptr), 0);
  ff::avfilter_graph_free(&graph);
}

TEST_F(FFHelpersTest, AvioTellFollowsReading) {
  TUnicodeInputPtr input = OpenInput(MediaFile("multi_vaas.mkv"));
  ASSERT_TRUE(input);
  ASSERT_EQ(ff::avio_seek(input->pb, 100, SEEK_SET), 100);
  uint8_t buffer[50];
  ASSERT_EQ(ff::avio_read(input->pb, buffer, sizeof buffer), 50);
  EXPECT_EQ(ff::avio_tell(input->pb), 150);
}
