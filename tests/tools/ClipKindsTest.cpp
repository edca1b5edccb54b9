// The kinds of clip that recordings from the field come in, made by kvx-mkclip and read back
// through FFmpeg: one short clip per row, checked for its container and codecs, that every
// picture reads back as its frame number in order, its sample aspect ratio, and the first
// picture's time (and every picture's, where the row fixes them).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "MediaReader.h"
#include "tests/common/CommandRun.h"
#include "tests/common/ScratchFolder.h"
#include "tools/mkclip/PictureLayout.h"
#include "tools/mkclip/PictureTimes.h"

namespace {

struct TKind {
  const char* Name;
  const char* Options;  // kvx-mkclip's options, the output file's name last
  const char* Format;   // the demuxer's name, as FFmpeg reports it
  const char* Video;
  const char* Audio;  // nullptr: no sound
  int Frames;
  AVRational Sar = {1, 1};
  double Start = NAN;  // the first picture's time; NaN: the container's own (not checked)
  mkclip::TTiming Timing =
      mkclip::tmConstant;  // the picture times after the first (25 fps when constant)
  enum THairlines : int32_t {
    hlNone,
    hlLines,
    hlExact
  } Hairlines = hlNone;    // exact: a lossless codec keeps them bit for bit
  double MinMegabits = 0;  // the least bit rate (Mbit/s) the clip must have
};

using mkclip::TTiming;

// Sizes are small and clips short: a row costs a fraction of a second, also under sanitizers.
const TKind kKinds[] = {
    // Codecs and containers of field recordings.
    {"Wmv", "--video wmv2 --audio wmav2 --duration 0.4 k.wmv", "asf", "wmv2", "wmav2", 10},
    {"AsfStartingLater",
     "--video wmv2 --start-time 2 --duration 0.4 k.asf",
     "asf",
     "wmv2",
     nullptr,
     10,
     {1, 1},
     2.0},
    {"Mpeg1ProgramStream",
     "--video mpeg1 --audio mp2 --start-time 0.5 --duration 0.4 k.mpg",
     "mpeg",
     "mpeg1video",
     "mp2",
     10,
     {1, 1},
     0.5},
    {"MsMpeg4v3Avi",
     "--video msmpeg4v3 --audio mp3 --duration 0.4 k.avi",
     "avi",
     "msmpeg4v3",
     "mp3",
     10,
     {1, 1},
     0.0},
    {"Vp8OpusWebm",
     "--video vp8 --audio opus --start-time 1 --duration 0.4 k.webm",
     "matroska,webm",
     "vp8",
     "opus",
     10,
     {1, 1},
     1.0},
    {"CinepakAvi", "--video cinepak --size 160x120 --duration 0.2 k.avi", "avi", "cinepak", nullptr,
     5},
    {"XvidLikeAviWithBFramesAndAc3", "--video mpeg4 --bframes 2 --audio ac3 --duration 0.4 k.avi",
     "avi", "mpeg4", "ac3", 10},
    // A first picture later than 0, in every container that holds one.
    {"Mp4StartingLater",
     "--audio aac --start-time 10 --duration 0.4 k.mp4",
     "mov,mp4,m4a,3gp,3g2,mj2",
     "h264",
     "aac",
     10,
     {1, 1},
     10.0},
    {"MkvWithBFramesStartingLater",
     "--bframes 2 --audio aac --start-time 0.6 --duration 0.4 k.mkv",
     "matroska,webm",
     "h264",
     "aac",
     10,
     {1, 1},
     0.6},
    {"TransportStreamStartingLater",
     "--audio mp2 --start-time 3 --duration 0.4 k.ts",
     "mpegts",
     "h264",
     "mp2",
     10,
     {1, 1},
     3.0},
    {"Mpeg2ProgramStreamStartingSoon",
     "--video mpeg2 --bframes 2 --audio mp2 --start-time 0.2 --duration 0.4 k.mpg",
     "mpeg",
     "mpeg2video",
     "mp2",
     10,
     {1, 1},
     0.2},
    {"AviStartingLater",
     "--video mjpeg --audio pcm --start-time 1 --duration 0.4 k.avi",
     "avi",
     "mjpeg",
     "pcm_s16le",
     10,
     {1, 1},
     1.0},
    // Sample aspect ratios: 16:9 anamorphic PAL at half size, in three containers.
    // Picture times that vary (a millisecond time base, or drop frames in AVI) and are far apart.
    {"VfrMp4",
     "--vfr --frames 14 --audio aac k.mp4",
     "mov,mp4,m4a,3gp,3g2,mj2",
     "h264",
     "aac",
     14,
     {1, 1},
     0.0,
     mkclip::tmVariable},
    {"VfrMp4WithBFrames",
     "--vfr --bframes 2 --frames 14 k.mp4",
     "mov,mp4,m4a,3gp,3g2,mj2",
     "h264",
     nullptr,
     14,
     {1, 1},
     0.0,
     mkclip::tmVariable},
    {"VfrMkvStartingLater",
     "--vfr --start-time 1 --frames 14 k.mkv",
     "matroska,webm",
     "h264",
     nullptr,
     14,
     {1, 1},
     1.0,
     mkclip::tmVariable},
    {"VfrAvi",
     "--vfr --video mpeg4 --audio mp3 --frames 14 k.avi",
     "avi",
     "mpeg4",
     "mp3",
     14,
     {1, 1},
     0.0,
     mkclip::tmVariable},
    {"SparseCinepakAvi",
     "--sparse --video cinepak --size 160x120 --frames 68 k.avi",
     "avi",
     "cinepak",
     nullptr,
     68,
     {1, 1},
     0.0,
     mkclip::tmSparse},
    {"AnamorphicMkv",
     "--size 360x288 --sar 64:45 --duration 0.2 k.mkv",
     "matroska,webm",
     "h264",
     nullptr,
     5,
     {64, 45}},
    {"AnamorphicMp4",
     "--size 360x288 --sar 64:45 --duration 0.2 k.mp4",
     "mov,mp4,m4a,3gp,3g2,mj2",
     "h264",
     nullptr,
     5,
     {64, 45}},
    {"AnamorphicAvi",
     "--video mpeg4 --size 360x288 --sar 64:45 --duration 0.2 k.avi",
     "avi",
     "mpeg4",
     nullptr,
     5,
     {64, 45}},
    // Hairlines next to the motion, through a lossy and a lossless codec, and camera noise for a
    // realistic bit rate (at 1080p25 H.264) with the frame code still readable.
    {"HairlinesH264",
     "--hairlines --duration 0.4 k.mp4",
     "mov,mp4,m4a,3gp,3g2,mj2",
     "h264",
     nullptr,
     10,
     {1, 1},
     NAN,
     mkclip::tmConstant,
     TKind::hlLines},
    {"HairlinesLosslessWithNoise",
     "--video png --hairlines --noise 6 --duration 0.2 k.mkv",
     "matroska,webm",
     "png",
     nullptr,
     5,
     {1, 1},
     NAN,
     mkclip::tmConstant,
     TKind::hlExact},
    {"NoisyFullHd",
     "--size 1920x1080 --noise 6 --duration 0.4 k.mp4",
     "mov,mp4,m4a,3gp,3g2,mj2",
     "h264",
     nullptr,
     10,
     {1, 1},
     NAN,
     mkclip::tmConstant,
     TKind::hlNone,
     10.0},
    // Heights 2 mod 4 and odd sizes, where the codec codes them.
    {"Height270", "--size 480x270 --duration 0.2 k.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "h264", nullptr,
     5},
    {"NtscD1Mpeg2", "--video mpeg2 --size 720x486 --duration 0.2 k.mpg", "mpeg", "mpeg2video",
     nullptr, 5},
    {"Height290Wmv", "--video wmv2 --size 350x290 --duration 0.2 k.wmv", "asf", "wmv2", nullptr, 5},
    {"OddMsMpeg4v3", "--video msmpeg4v3 --size 321x241 --duration 0.2 k.avi", "avi", "msmpeg4v3",
     nullptr, 5},
    {"OddVp8", "--video vp8 --size 321x241 --duration 0.2 k.webm", "matroska,webm", "vp8", nullptr,
     5},
    {"OddMpeg1", "--video mpeg1 --size 321x241 --duration 0.2 k.mpg", "mpeg", "mpeg1video", nullptr,
     5},
};

// Names the row in test output.
void PrintTo(const TKind& kind, std::ostream* out) { *out << kind.Name; }

int Luma(const kvxtest::Bitmap& picture, int x, int y) {
  const uint8_t* pixel = &picture.pixels[static_cast<size_t>(y) * picture.stride + 4 * x];
  return (pixel[0] + pixel[1] + pixel[2]) / 3;
}

// Every hairline of picture n is there on the grey beside the box: darker (black lines) or
// brighter (white lines) than the rows above and below by far, or, through a lossless codec,
// exactly black or white.
void ExpectHairlines(const kvxtest::Bitmap& picture, int64_t n, bool exact) {
  const mkclip::TRect box = mkclip::BoxRect(picture.width, picture.height, static_cast<double>(n));
  const auto lines = mkclip::Hairlines(picture.width, picture.height, static_cast<double>(n));
  ASSERT_EQ(lines.size(), static_cast<size_t>(mkclip::kHairlines));
  for (const auto& line : lines) {
    for (int x = line.Left; x < line.Right; ++x) {
      if (x >= box.X - 2 && x < box.X + box.Width + 2)
        continue;  // the box and the edges a codec smears
      const int value = Luma(picture, x, line.Row);
      const int around = (Luma(picture, x, line.Row - 1) + Luma(picture, x, line.Row + 1)) / 2;
      if (exact) {
        ASSERT_EQ(value, line.White ? 255 : 0)
            << "picture " << n << " row " << line.Row << " x " << x;
      } else if (line.White) {
        ASSERT_GT(value, around + 40) << "picture " << n << " row " << line.Row << " x " << x;
      } else {
        ASSERT_LT(value, around - 40) << "picture " << n << " row " << line.Row << " x " << x;
      }
    }
  }
}

class ClipKinds : public testing::TestWithParam<TKind> {
 protected:
  // Makes the row's clip in the scratch folder; answers its path.
  std::string Make(const TKind& kind) {
    const std::string options = kind.Options;
    const auto split = options.rfind(' ');
    const std::string path = FFolder.File(options.substr(split + 1));
    const auto run = kvxtest::RunCommand(std::string(KVX_BIN_DIR) + "/kvx-mkclip " +
                                         options.substr(0, split) + " " + path + " 2>&1");
    EXPECT_EQ(run.ExitCode, 0) << run.Out;
    return path;
  }

  kvxtest::TScratchFolder FFolder{"clip-kinds"};
};

TEST_P(ClipKinds, ReadsBackAsMade) {
  const TKind& kind = GetParam();
  const std::string path = Make(kind);
  auto input = kvxtest::OpenInput(path);
  ASSERT_NE(input, nullptr);
  EXPECT_STREQ(input->iformat->name, kind.Format);
  ASSERT_EQ(input->nb_streams, kind.Audio ? 2u : 1u);
  AVStream* video = input->streams[0];
  EXPECT_STREQ(avcodec_get_name(video->codecpar->codec_id), kind.Video);
  if (kind.Audio) {
    EXPECT_STREQ(avcodec_get_name(input->streams[1]->codecpar->codec_id), kind.Audio);
  }
  // A codec without an aspect field in a container that writes none leaves it unknown: square.
  AVRational sar = av_guess_sample_aspect_ratio(input.get(), video, nullptr);
  if (sar.num == 0) sar = {1, 1};
  EXPECT_EQ(av_cmp_q(sar, kind.Sar), 0) << sar.num << ":" << sar.den;

  int next = 0;
  const auto timeOf = [&kind](int64_t n) {
    return kind.Timing == mkclip::tmConstant ? n / 25.0
                                             : mkclip::PictureTimeMs(kind.Timing, n) / 1000.0;
  };
  kvxtest::DecodePictures(path, 0, 0, 0, [&](const kvxtest::Bitmap& picture) {
    const auto reading = kvxtest::Read(picture);
    EXPECT_TRUE(reading.Readable) << "picture " << next << ": " << reading.Reason;
    EXPECT_EQ(reading.Frame, next);
    // A program stream's last picture may come without a time; the first always has one.
    const bool timed = !std::isnan(picture.time) || next == 0;
    if (!std::isnan(kind.Start) && timed) {
      EXPECT_NEAR(picture.time, kind.Start + timeOf(next), 0.001) << "picture " << next;
    }
    if (kind.Hairlines != TKind::hlNone)
      ExpectHairlines(picture, next, kind.Hairlines == TKind::hlExact);
    ++next;
  });
  EXPECT_EQ(next, kind.Frames);
  if (kind.MinMegabits > 0) {
    const double seconds = kind.Frames / 25.0;
    EXPECT_GE(std::filesystem::file_size(path) * 8 / seconds / 1e6, kind.MinMegabits);
  }
  // The last picture of a patterned clip lasts as long as the pattern says: the file's length
  // (from 0) ends with it (AVI ends one tick after its last chunk instead).
  if (kind.Timing != mkclip::tmConstant && !kind.Audio && std::string(kind.Format) != "avi") {
    EXPECT_NEAR(input->duration / double(AV_TIME_BASE), kind.Start + timeOf(kind.Frames), 0.001);
  }
  // The sound moves with the pictures, within its encoder's priming (AVI leads it in with
  // silence from 0 instead).
  if (kind.Audio && !std::isnan(kind.Start) && std::string(kind.Format) != "avi") {
    EXPECT_NEAR(kvxtest::FirstFrameTime(path, 1), kind.Start, 0.03);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ClipKinds, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<TKind>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
