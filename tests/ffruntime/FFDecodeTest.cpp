// The decoder component on the generated clips: the information fields, detaching, the
// library check and the stream-index messages.
#include <gtest/gtest.h>

#include <filesystem>

#include "ffruntime/FFDecode.h"
#include "rtl/Exception.h"
#include "tests/ffruntime/MediaTestSupport.h"

using namespace mediatest;

namespace {

class FFDecodeTest : public TDecoderLibrariesTest {};

// The eight numbers are compared and printed as one value, and the tests fill them by position, so
// the field order matters. {4, 0, 1, 2, 1, 0, 1, 3} reads as four streams, no programs, one video,
// two audio and one subtitle stream, with the first of each kind at index 0, 1 and 3.
struct TInfo {
  int32_t Streams, Programs, Video, Audio, Subtitle, FirstVideo, FirstAudio, FirstSubtitle;
  bool operator==(const TInfo&) const = default;
};

TInfo InfoOf(const TCustomDecoder& d) {
  return {d.StreamCount(),      d.ProgramCount(),        d.VideoStreamCount(),
          d.AudioStreamCount(), d.SubtitleStreamCount(), d.FirstVideoStream(),
          d.FirstAudioStream(), d.FirstSubtitleStream()};
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of TInfo.
// A failed comparison then shows text such as "4/0 v1@0 a2@1 s1@3" instead of raw bytes.
void PrintTo(const TInfo& i, std::ostream* os) {
  *os << i.Streams << "/" << i.Programs << " v" << i.Video << "@" << i.FirstVideo << " a" << i.Audio
      << "@" << i.FirstAudio << " s" << i.Subtitle << "@" << i.FirstSubtitle;
}

// Without a context even the counts are -1. That differs from a context that has no streams, where
// the counts are 0 and only the first-stream indexes are -1.
const TInfo kNothing{-1, -1, -1, -1, -1, -1, -1, -1};

}  // namespace

TEST_F(FFDecodeTest, DescribesAFileWithVideoTwoAudioAndSubtitleStreams) {
  const std::string path = MediaFile("multi_vaas.mkv");
  TUnicodeInputPtr input = OpenInput(path);
  ASSERT_TRUE(input);
  TFFDecoder decoder;
  EXPECT_EQ(InfoOf(decoder), kNothing);
  EXPECT_EQ(decoder.FileSize(), -1);

  // Only the raw pointer is handed over: input keeps ownership, which is why OwnsContext must be
  // false below.
  decoder.SetFormatContext(input.get());
  EXPECT_EQ(InfoOf(decoder), (TInfo{4, 0, 1, 2, 1, 0, 1, 3}));
  EXPECT_EQ(decoder.FileSize(), static_cast<int64_t>(std::filesystem::file_size(path)));
  EXPECT_FALSE(decoder.OwnsContext());

  decoder.SetFormatContext(input.get());  // the same context again: nothing to do
  EXPECT_EQ(InfoOf(decoder), (TInfo{4, 0, 1, 2, 1, 0, 1, 3}));

  decoder.SetFormatContext(nullptr);
  EXPECT_EQ(decoder.FormatContext(), nullptr);
  EXPECT_EQ(InfoOf(decoder), kNothing);
  EXPECT_EQ(decoder.FileSize(), -1);
}

// A new context needs the decoder libraries, checked before anything changes; the current one
// again is no change and needs nothing.
TEST_F(FFDecodeTest, NewContextRequiresTheDecoderLibraries) {
  TFFDecoder decoder;
  FFLoader()->UnloadSet(AllLibraries);
  // Null is already the current context, so this passes although every library has just been
  // unloaded.
  EXPECT_NO_THROW(decoder.SetFormatContext(nullptr));
  AVFormatContext* notOpened = reinterpret_cast<AVFormatContext*>(&decoder);  // never read
  try {
    decoder.SetFormatContext(notOpened);
    ADD_FAILURE() << "no exception";
  } catch (const rtl::Exception& e) {
    // With nothing loaded, avcodec is the first library found missing, so it is the one named.
    EXPECT_EQ(e.Message(), "Library avcodec not loaded.");
  }
  EXPECT_EQ(decoder.FormatContext(), nullptr);
  EXPECT_EQ(InfoOf(decoder), kNothing);
}

TEST_F(FFDecodeTest, StreamIndexChecksReportTheirMessages) {
  TUnicodeInputPtr input = OpenInput(MediaFile("multi_vaas.mkv"));
  ASSERT_TRUE(input);
  TFFDecoder decoder;
  // Without a context even index 0 is refused, and the message differs from the one for an index
  // out of range.
  EXPECT_FALSE(decoder.IsVideoStream(0));
  EXPECT_EQ(decoder.LastMessage(), "file not loaded.");
  decoder.SetFormatContext(input.get());
  EXPECT_TRUE(decoder.IsVideoStream(0));
  EXPECT_FALSE(decoder.IsVideoStream(1));
  // The clip has four streams, so these are the nearest invalid values on either side of 0 to 3.
  for (int index : {-1, 4}) {
    EXPECT_FALSE(decoder.IsVideoStream(index));
    EXPECT_EQ(decoder.LastMessage(), "stream index #" + std::to_string(index) + " is invalid.");
  }
  decoder.SetFormatContext(nullptr);
}

// An input format without a file of its own (the image-sequence reader): the size comes from
// the context's name when that names a file, else it is 0.
TEST_F(FFDecodeTest, NoFileInputTakesTheSizeFromItsName) {
  const std::string existing = MediaFile("multi_vaas.mkv");
  for (const std::string& name : {existing, MediaFile("kvx-missing.mkv")}) {
    AVFormatContext* context = ff::avformat_alloc_context();
    context->iformat = ff::av_find_input_format("image2");
    ASSERT_NE(context->iformat, nullptr);
    // AVFMT_NOFILE means the format does its own file access and the context gets no I/O object,
    // so the size cannot be asked from one.
    ASSERT_TRUE(context->iformat->flags & AVFMT_NOFILE);
    // avformat_free_context releases url with FFmpeg's allocator, so the string has to be
    // allocated by av_strdup.
    context->url = ff::av_strdup(FileNameToURL(rtl::Utf8ToWide(name)));
    TFFDecoder decoder;
    decoder.SetFormatContext(context);
    const int64_t expected =
        name == existing ? static_cast<int64_t>(std::filesystem::file_size(existing)) : 0;
    EXPECT_EQ(decoder.FileSize(), expected) << name;
    EXPECT_EQ(InfoOf(decoder), (TInfo{0, 0, 0, 0, 0, -1, -1, -1}));
    // The context is freed by hand below, so the decoder lets go of it first and its destructor
    // never meets a dangling pointer.
    decoder.SetFormatContext(nullptr);
    context->iformat = nullptr;
    ff::avformat_free_context(context);
  }
}

TEST_F(FFDecodeTest, DecoderDefaultsAndOwnedParts) {
  TFFDecoder decoder;
  EXPECT_TRUE(decoder.TriggerEventInMainThread());
  EXPECT_EQ(decoder.AudioChannels(), 2);
  EXPECT_EQ(decoder.AudioSampleRate(), 44100);
  EXPECT_EQ(decoder.AudioSampleFormat(), AV_SAMPLE_FMT_S16);
  EXPECT_EQ(decoder.Converter().AVFormat(), AV_PIX_FMT_BGRA);
  EXPECT_EQ(decoder.Options().SwsFlags, TFFOptions::kDefaultSwsFlags);
}
