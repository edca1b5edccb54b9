// kvx-mkclip's command line: options the standard set does not use reach the file, the same
// options give the same bytes, --help lists the options, and bad input fails with a message.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tests/common/FileContents.h"
#include "MediaReader.h"
#include "tests/common/CommandRun.h"
#include "tests/common/ScratchFolder.h"

namespace {

// Runs kvx-mkclip as a separate command and checks what it leaves behind: its exit status, its
// printed text and the clip it wrote. Each test builds an argument string and passes it to one
// helper. It then reopens the clip through FFmpeg, compares file bytes or searches the captured
// text. Clips that should be made go into the fixture's scratch folder, so their full path is put
// into the arguments; the bad-input cases pass bare file names.
struct Run {
  int status;
  std::string output;  // standard output and error together
};

// The arguments are pasted into the command line as they are, so the caller separates them with
// spaces. Folding error output into standard output lets the tests search one string wherever the
// tool prints.
Run Generate(const std::string& arguments) {
  const kvxtest::TCommandRun run =
      kvxtest::RunCommand(std::string(KVX_BIN_DIR) + "/kvx-mkclip " + arguments + " 2>&1");
  return {run.ExitCode, run.Out};
}

class Generator : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return FFolder.File(name); }

  // GoogleTest builds a new fixture object for each test, so no test shares this folder object
  // with another.
  kvxtest::TScratchFolder FFolder{"mkclip-test"};
};

using kvxtest::ReadFile;

TEST_F(Generator, VideoOptionsReachTheFile) {
  const std::string clip = Path("options.mkv");
  ASSERT_EQ(
      Generate("--pix-fmt yuv422p --size 160x120 --rate 30000/1001 --frames 31 --gop 10 " + clip)
          .status,
      0);
  auto input = kvxtest::OpenInput(clip);
  ASSERT_NE(input, nullptr);
  const AVStream* stream = input->streams[0];
  EXPECT_EQ(stream->codecpar->format, AV_PIX_FMT_YUV422P);
  EXPECT_EQ(stream->codecpar->width, 160);
  // av_cmp_q returns 0 for equal values even when the terms differ, so the exact fraction is
  // checked without rounding to 29.97.
  EXPECT_EQ(av_cmp_q(stream->avg_frame_rate, AVRational{30000, 1001}), 0);
  int keyFrames = 0;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(input.get(), packet) >= 0) {
    // The comparison adds 0 or 1. Packets of every stream are counted here, so the expected total
    // also relies on the clip holding no other stream with key packets.
    keyFrames += (packet->flags & AV_PKT_FLAG_KEY) != 0;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  EXPECT_EQ(keyFrames, 4);  // pictures 0, 10, 20, 30
  EXPECT_EQ(kvxtest::CountFrames(clip, 0), 31);
}

TEST_F(Generator, AudioOnlyWithItsOwnLength) {
  const std::string clip = Path("tone.wav");
  ASSERT_EQ(Generate("--video none --audio pcm:8000:1 --audio-duration 1.5 " + clip).status, 0);
  auto input = kvxtest::OpenInput(clip);
  ASSERT_NE(input, nullptr);
  ASSERT_EQ(input->nb_streams, 1u);
  EXPECT_EQ(input->streams[0]->codecpar->sample_rate, 8000);
  // 1.5 s at 8000 Hz is 12000 samples. PCM has no encoder priming or padded last frame, so the
  // count can be exact.
  EXPECT_EQ(kvxtest::CountFrames(clip, 0), 12000);
}

TEST_F(Generator, SameOptionsGiveTheSameBytes) {
  for (const std::string options :
       {"--bframes 2 --gop 12 --audio aac --duration 1 k.mp4",
        "--noise 6 --hairlines --vfr --start-time 1 --sar 64:45 --duration 0.5 k.mkv",
        "--video wmv2 --audio wmav2 --duration 0.5 k.wmv",
        "--video mpeg4 --bframes 2 --audio ac3 --start-time 1 --duration 0.5 k.avi"}) {
    // The last word is the file name and the rest are options. "k.mp4" becomes "a-k.mp4" and
    // "b-k.mp4", so both runs keep the same extension.
    const auto split = options.rfind(' ');
    const std::string name = options.substr(split + 1);
    ASSERT_EQ(Generate(options.substr(0, split) + " " + Path("a-" + name)).status, 0) << options;
    ASSERT_EQ(Generate(options.substr(0, split) + " " + Path("b-" + name)).status, 0) << options;
    // Whole files are compared, so a creation time or random identifier in a header would fail
    // this as surely as a different picture.
    EXPECT_EQ(ReadFile(Path("a-" + name)), ReadFile(Path("b-" + name))) << options;
  }
}

// The published picture times: the --vfr pattern after a start time, and the mean rate.
TEST_F(Generator, DescribeListsThePictureTimes) {
  const auto run =
      Generate("--vfr --frames 8 --start-time 1.5 --sar 64:45 --describe " + Path("vfr.mkv"));
  ASSERT_EQ(run.status, 0) << run.output;
  // The gaps are 0.04, 0.04, 0.04, 0.12, 0.02 and 0.2 s: six pictures in 0.46 s, which is 300/23
  // per second. Then the pattern starts again with 0.04, from 1.96 to 2. The newline at the end
  // proves that no ninth time follows.
  EXPECT_NE(
      run.output.find(
          "fps=300/23 sar=64:45 start=1.5 timing=vfr times=1.5,1.54,1.58,1.62,1.74,1.76,1.96,2\n"),
      std::string::npos)
      << run.output;
}

TEST_F(Generator, HelpAndBadInput) {
  const auto help = Generate("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* option :
       {"--standard-set", "--demo",       "--video",      "--audio", "--rotate",
        "--dvdsub",       "--interlaced", "--start-time", "--sar",   "--vfr",
        "--sparse",       "--describe",   "--hairlines",  "--noise", "wmv2",
        "msmpeg4v3",      "cinepak",      "vp8",          "wmav2",   "ac3"})
    EXPECT_NE(help.output.find(option), std::string::npos) << option;

  // Each message is a fragment that must appear somewhere in the output, so the wording around it
  // may change freely.
  const struct {
    const char* arguments;
    const char* message;
  } failures[] = {
      {"--frobnicate x.mp4", "--frobnicate: unknown option"},
      {"--size 12 x.mp4", "--size"},
      {"--video theora x.mkv", "unknown video codec"},
      {"--textsub 1 x.mp4", "text subtitles"},
      {"--duration", "needs a value"},
      // An encoder that refuses its settings is named, not a crash.
      {"--video cinepak --pix-fmt yuv420p x.avi", "cinepak: Invalid argument"},
      {"--sar 16 x.mp4", "--sar"},
      {"--start-time -1 x.mp4", "--start-time"},
      {"--vfr --video mpeg2 x.mpg", "fixed frame rate"},
      {"--vfr --sparse x.mp4", "excludes"},
      {"--noise 65 x.mp4", "--noise"},
      // libx264 refuses an odd width in 4:2:0: the size is named, with what to do.
      {"--size 161x120 x.mp4",
       "libx264 refuses the size 161x120: yuv420p pictures need an even width and height"},
      {"--size 160x121 --bframes 2 --audio aac x.mp4", "refuses the size 160x121"},
      {"--broken-edit-list x.mkv", "holds no edit list to break"},
  };
  for (const auto& failure : failures) {
    const auto run = Generate(failure.arguments);
    EXPECT_NE(run.status, 0) << failure.arguments;
    // A crash would give a nonzero status too; finding the message is what shows that the tool
    // refused the input itself.
    EXPECT_NE(run.output.find(failure.message), std::string::npos)
        << failure.arguments << ": " << run.output;
  }
}

}  // namespace
