// The error-text table, the codec-option rules on a real file, the option set and the format
// converter with real frames.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "ffruntime/FFUtils.h"
#include "rtl/Exception.h"
#include "tests/ffruntime/MediaTestSupport.h"

extern "C" {
#include <libavutil/error.h>
}

using namespace mediatest;

namespace {

// Format and size must be set before av_frame_get_buffer, which works out the planes from them.
// The alignment argument 0 leaves the row padding to FFmpeg, so linesize can be larger than the
// pixels need. The returned pointer owns the frame.
TFramePtr MakeFrame(AVPixelFormat format, int width, int height) {
  TFramePtr frame(ff::av_frame_alloc());
  frame->format = format;
  frame->width = width;
  frame->height = height;
  EXPECT_EQ(ff::av_frame_get_buffer(frame.get(), 0), 0);
  return frame;
}

// A BGRA pattern that differs in every pixel and channel.
uint8_t PatternByte(int x, int y, int channel) {
  return static_cast<uint8_t>(x * 7 + y * 13 + channel * 61);
}

// Fits only packed formats of four bytes per pixel. Rows are found through linesize, because they
// may be padded.
void FillPattern(AVFrame* frame) {
  for (int y = 0; y < frame->height; ++y)
    for (int x = 0; x < frame->width; ++x)
      for (int c = 0; c < 4; ++c)
        frame->data[0][y * frame->linesize[0] + x * 4 + c] = PatternByte(x, y, c);
}

std::map<std::string, std::string> Entries(const AVDictionary* dictionary) {
  std::map<std::string, std::string> entries;
  const AVDictionaryEntry* entry = nullptr;
  // Handing the last entry back makes av_dict_get go on behind it, so the loop walks through the
  // dictionary. A null dictionary gives an empty map, and the map's sorting makes the order of
  // insertion irrelevant.
  while ((entry = ff::av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)))
    entries[entry->key] = entry->value;
  return entries;
}

}  // namespace

TEST(ErrorTextTest, EveryCodeFindsItsFirstRow) {
  ASSERT_EQ(ErrorTexts.size(), 218u);
  std::map<int32_t, const char*> first;
  int duplicates = 0;
  for (const TErrorText& row : ErrorTexts) {
    // emplace leaves an existing entry alone, so the map keeps the text of a code's first row,
    // which is the one that ErrorText must find.
    if (!first.emplace(row.Code, row.Text).second) {
      ++duplicates;
      EXPECT_TRUE(row.Code == -4 || row.Code == -10004) << row.Code;
    }
  }
  // With two repeated rows, 218 rows make 216 different codes, and each of these is looked up
  // below.
  EXPECT_EQ(duplicates, 2);
  for (const auto& [code, text] : first) EXPECT_EQ(ErrorText("", code), text) << code;
}

// The first rows are FFmpeg's own codes, in the order of its error list.
TEST(ErrorTextTest, FFmpegRowsCarryFFmpegsCodes) {
  const int32_t codes[] = {AVERROR_BSF_NOT_FOUND,
                           AVERROR_BUG,
                           AVERROR_BUG2,
                           AVERROR_BUFFER_TOO_SMALL,
                           AVERROR_DECODER_NOT_FOUND,
                           AVERROR_DEMUXER_NOT_FOUND,
                           AVERROR_ENCODER_NOT_FOUND,
                           AVERROR_EOF,
                           AVERROR_EXIT,
                           AVERROR_EXTERNAL,
                           AVERROR_FILTER_NOT_FOUND,
                           AVERROR_INVALIDDATA,
                           AVERROR_MUXER_NOT_FOUND,
                           AVERROR_OPTION_NOT_FOUND,
                           AVERROR_PATCHWELCOME,
                           AVERROR_PROTOCOL_NOT_FOUND,
                           AVERROR_STREAM_NOT_FOUND,
                           AVERROR_UNKNOWN,
                           AVERROR_EXPERIMENTAL,
                           AVERROR_INPUT_CHANGED,
                           AVERROR_OUTPUT_CHANGED,
                           AVERROR_HTTP_BAD_REQUEST,
                           AVERROR_HTTP_UNAUTHORIZED,
                           AVERROR_HTTP_FORBIDDEN,
                           AVERROR_HTTP_NOT_FOUND,
                           AVERROR_HTTP_OTHER_4XX,
                           AVERROR_HTTP_SERVER_ERROR};
  for (size_t i = 0; i < std::size(codes); ++i) EXPECT_EQ(ErrorTexts[i].Code, codes[i]) << i;
  // The 27 codes above fill rows 0 to 26, so the system error codes must begin at row 27.
  EXPECT_EQ(ErrorTexts[27].Code, AVERROR(ENOENT));
  EXPECT_EQ(ErrorTexts.back().Code, -10112);
}

TEST(ErrorTextTest, ContextAndFallback) {
  struct TCase {
    const char* Context;
    int32_t Code;
    const char* Expected;
  };
  // A context is put in front with a colon and a blank. Codes without a row, 0 among them, get a
  // text with their number. The Windows socket errors are stored as negative numbers, so -10035
  // stands for WSAEWOULDBLOCK.
  const TCase cases[] = {
      {"/data/pipe 1.avi", AVERROR(ENOENT), "/data/pipe 1.avi: No such file or directory"},
      {"", AVERROR_UNKNOWN, "Unknown error occurred"},
      {"", -99999, "Error number -99999 occurred"},
      {"clip.mkv", -99999, "clip.mkv: Error number -99999 occurred"},
      {"", AVERROR(EINVAL), "Invalid argument / Invalid data found when processing input"},
      {"", -10035, "WSAEWOULDBLOCK"},
      {"", 0, "Error number 0 occurred"},
  };
  for (const TCase& c : cases) EXPECT_EQ(ErrorText(c.Context, c.Code), c.Expected);
}

// Adds nothing to its base but a name. The error-text tests above do without it, since their table
// needs no library loaded.
class FFUtilsTest : public TDecoderLibrariesTest {};

// multi_vaas.mkv: streams video, audio, audio, subtitle.
TEST_F(FFUtilsTest, CodecOptionsFollowStreamSpecifiersAndPrefixes) {
  TUnicodeInputPtr input = OpenInput(MediaFile("multi_vaas.mkv"));
  ASSERT_TRUE(input);
  AVDictionary* raw = nullptr;
  ff::av_dict_set(&raw, "lowres:v", "1", 0);        // a decoding option, for video streams only
  ff::av_dict_set(&raw, "vflags", "low_delay", 0);  // prefix v + codec option "flags"
  ff::av_dict_set(&raw, "threads", "2", 0);         // every stream
  ff::av_dict_set(&raw, "kvx_nonsense", "1", 0);    // no option of any codec
  // Taken over only after the last av_dict_set, because each of those calls may change the
  // pointer.
  TDictionaryPtr options(raw);

  AVFormatContext* s = input.get();
  // Indexed by stream. The keys are those the codec knows: "lowres:v" has lost its specifier and
  // "vflags" its prefix, and both reach the video stream alone. The unknown option is left out
  // everywhere.
  const std::map<std::string, std::string> expected[] = {
      {{"lowres", "1"}, {"flags", "low_delay"}, {"threads", "2"}},
      {{"threads", "2"}},
      {{"threads", "2"}},
      {},  // "threads" is no subtitle option
  };
  for (unsigned i = 0; i < s->nb_streams; ++i) {
    // The result is a dictionary of its own that the caller has to free; the options passed in
    // stay as they are for the next stream.
    TDictionaryPtr filtered(FilterCodecOptions(options.get(), s->streams[i]->codecpar->codec_id, s,
                                               s->streams[i], nullptr));
    EXPECT_EQ(Entries(filtered.get()), expected[i]) << "stream " << i;
  }
  // Does the same for all streams at once and must give the same dictionaries. The array is freed
  // together with its entries, which is why the stream count has to be passed back.
  AVDictionary** perStream = FindStreamInfoOptions(s, options.get());
  ASSERT_NE(perStream, nullptr);
  for (unsigned i = 0; i < s->nb_streams; ++i) EXPECT_EQ(Entries(perStream[i]), expected[i]);
  FreeStreamInfoOptions(perStream, s->nb_streams);

  // The owner gives up the dictionary while av_dict_set works on it and gets the possibly changed
  // pointer back afterwards.
  raw = options.release();
  ff::av_dict_set(&raw, "b:#x!", "1", 0);
  options.reset(raw);
  try {
    // The inner call is expected to throw, so the outer one never runs; it only frees the array in
    // case no exception comes.
    FreeStreamInfoOptions(FindStreamInfoOptions(s, options.get()), s->nb_streams);
    ADD_FAILURE() << "no exception";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "invalid stream specification");
  }
}

TEST_F(FFUtilsTest, OptionSetInitEmptiesTheDictionariesAndMakesTheScalerContext) {
  TFFOptions options;
  // Fills all four dictionaries first, so that Init has something to empty.
  for (AVDictionary** d : {&options.SwrOptions, &options.FormatOptions, &options.CodecOptions,
                           &options.ResampleOptions})
    ff::av_dict_set(d, "key", "value", 0);
  options.Init();
  EXPECT_EQ(options.SwrOptions, nullptr);
  EXPECT_EQ(options.FormatOptions, nullptr);
  EXPECT_EQ(options.CodecOptions, nullptr);
  EXPECT_EQ(options.ResampleOptions, nullptr);
  ASSERT_NE(options.SwsOptionsContext, nullptr);
  int64_t flags = 0;
  // Read back through FFmpeg's option system, which shows that the flags arrived in the context
  // itself.
  ASSERT_GE(ff::av_opt_get_int(options.SwsOptionsContext, "sws_flags", 0, &flags), 0);
  EXPECT_EQ(flags, TFFOptions::kDefaultSwsFlags);
}

TEST_F(FFUtilsTest, EvenBGRAPictureWithTheBitmapsRowsIsTakenAsItIs) {
  TFramePtr frame = MakeFrame(AV_PIX_FMT_BGRA, 320, 240);
  // The shortcut under test depends on this: rows of exactly 1280 bytes, without padding, as in
  // the bitmap.
  ASSERT_EQ(frame->linesize[0], 320 * 4);
  FillPattern(frame.get());
  TFormatConverter converter;
  ASSERT_TRUE(converter.PictureToBitmap(PictureOf(frame.get()), AV_PIX_FMT_BGRA, 320, 240, true));
  // The same address means that the converter works on the frame's own memory. It made no copy, so
  // its buffer stays at size 0.
  EXPECT_EQ(converter.Current().data[0], frame->data[0]);
  EXPECT_EQ(converter.BufferSize(), 0u);
  // Byte 22 of the last row: 5 * 7 + 239 * 13 + 2 * 61 = 3264, which leaves 192 in a byte. A
  // picture turned upside down would not match.
  EXPECT_EQ(converter.Bitmap().ScanLine(239)[5 * 4 + 2], PatternByte(5, 239, 2));
}

// 321 x 240 BGRA: the format matches but the odd width needs a conversion; writing the bitmap
// back into a picture and reading that again gives the same pixels.
TEST_F(FFUtilsTest, OddWidthConvertsAndRoundTripKeepsThePixels) {
  constexpr int Width = 321, Height = 240;
  TFramePtr source = MakeFrame(AV_PIX_FMT_BGRA, Width, Height);
  FillPattern(source.get());
  TFormatConverter converter;
  ASSERT_TRUE(
      converter.PictureToBitmap(PictureOf(source.get()), AV_PIX_FMT_BGRA, Width, Height, true));
  // This time the current picture lies in the converter's own buffer, the sign that a conversion
  // took place.
  EXPECT_EQ(converter.Current().data[0], converter.Buffer());
  rtl::TBitmap& bitmap = converter.Bitmap();
  ASSERT_EQ(bitmap.Width(), Width);
  for (int y : {0, 1, Height - 1})
    for (int x : {0, 160, Width - 1})
      for (int c = 0; c < 4; ++c) ASSERT_EQ(bitmap.ScanLine(y)[x * 4 + c], PatternByte(x, y, c));

  // Bitmap -> picture: a changed bitmap goes back into the current picture and then into a
  // fresh frame; reading that frame again shows the change.
  for (int y = 0; y < Height; ++y) bitmap.ScanLine(y)[0] = static_cast<uint8_t>(y);
  converter.CopyFromBitmap();
  TFramePtr target = MakeFrame(AV_PIX_FMT_BGRA, Width, Height);
  ASSERT_TRUE(converter.BitmapToPicture(PictureOf(target.get()), AV_PIX_FMT_BGRA, Width, Height));
  // A second converter, so that nothing kept in the first one's buffer or bitmap can pass for the
  // result.
  TFormatConverter reader;
  ASSERT_TRUE(
      reader.PictureToBitmap(PictureOf(target.get()), AV_PIX_FMT_BGRA, Width, Height, true));
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x)
      for (int c = 0; c < 4; ++c) {
        const uint8_t expected =
            (x == 0 && c == 0) ? static_cast<uint8_t>(y) : PatternByte(x, y, c);
        ASSERT_EQ(reader.Bitmap().ScanLine(y)[x * 4 + c], expected) << x << "," << y << "," << c;
      }
}

TEST_F(FFUtilsTest, YUVPicturesConvertIntoAReusedBufferThatOnlyGrows) {
  TFormatConverter converter;
  auto convert = [&](int width, int height, uint8_t luma) {
    TFramePtr frame = MakeFrame(AV_PIX_FMT_YUV420P, width, height);
    for (int plane = 0; plane < 3; ++plane) {
      // YUV420P stores its two colour planes at half the height, so a picture of 240 rows has 120
      // rows in each of them.
      const int rows = plane == 0 ? height : height / 2;
      // Fills whole rows, padding included. The value 128 is neutral for both colour planes, so
      // the luma alone decides how bright the grey is.
      for (int y = 0; y < rows; ++y)
        memset(frame->data[plane] + y * frame->linesize[plane], plane == 0 ? luma : 128,
               frame->linesize[plane]);
    }
    // The frame is freed when the lambda returns, while the bitmap is read later, so its pixels
    // must not refer to the frame.
    EXPECT_TRUE(
        converter.PictureToBitmap(PictureOf(frame.get()), AV_PIX_FMT_YUV420P, width, height, true));
  };
  convert(320, 240, 235);  // studio white
  const uint8_t* first = converter.Buffer();
  EXPECT_EQ(converter.BufferSize(), 320u * 240 * 4);
  // Looks at a pixel in the middle. Only three bytes are compared; the fourth holds no colour. The
  // limits of 250 and 5 allow for rounding in the conversion.
  const uint8_t* pixel = converter.Bitmap().ScanLine(120) + 160 * 4;
  for (int c = 0; c < 3; ++c) EXPECT_GE(pixel[c], 250) << c;
  convert(320, 240, 16);  // black, same size: same buffer
  EXPECT_EQ(converter.Buffer(), first);
  pixel = converter.Bitmap().ScanLine(120) + 160 * 4;
  for (int c = 0; c < 3; ++c) EXPECT_LE(pixel[c], 5) << c;
  convert(640, 480, 128);
  EXPECT_EQ(converter.BufferSize(), 640u * 480 * 4);
  // This picture needs only 76800 bytes, but the buffer keeps the 1228800 of the larger one. The
  // bitmap does take the new size.
  convert(160, 120, 128);
  EXPECT_EQ(converter.BufferSize(), 640u * 480 * 4);
  EXPECT_EQ(converter.Bitmap().Width(), 160);
}

TEST_F(FFUtilsTest, FailingConversionsReportTheirText) {
  TFormatConverter converter;
  // No picture has been converted yet, so there is nothing to copy, and that counts as a caller
  // error, not as a failed conversion.
  EXPECT_THROW(converter.CopyToBitmap(), rtl::EAssertionFailed);
  TFramePtr frame = MakeFrame(AV_PIX_FMT_BGRA, 16, 16);
  EXPECT_FALSE(converter.PictureToBitmap(PictureOf(frame.get()), AV_PIX_FMT_NONE, 16, 16, true));
  EXPECT_EQ(converter.ErrorText(), "Cannot initialize the toRGB conversion context");
  // A failed conversion must not leave a picture that a later copy would take for valid.
  EXPECT_FALSE(converter.HasCurrent());
  // A successful conversion in between, so that the failure below comes from the target format and
  // not from a missing picture.
  ASSERT_TRUE(converter.PictureToBitmap(PictureOf(frame.get()), AV_PIX_FMT_BGRA, 16, 16, false));
  EXPECT_FALSE(converter.BitmapToPicture(PictureOf(frame.get()), AV_PIX_FMT_NONE, 16, 16));
  EXPECT_EQ(converter.ErrorText(), "Cannot initialize the fromRGB conversion context");
}
