// kvx-probe run as the support tool is run: its report of a generated clip, and its plain
// error texts and exit code for files it cannot open.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "tests/common/CommandRun.h"
#include "tests/ffruntime/LoaderTestSupport.h"

using loadertest::WriteFile;

namespace {

using TRun = kvxtest::TCommandRun;

// The arguments are appended as one piece of command text, so paths have to go through Quoted
// first.
TRun RunProbe(const std::string& arguments) {
  return kvxtest::RunCommand(std::string(KVX_BIN_DIR) + "/kvx-probe " + arguments);
}

// Quotes inside s are not escaped, so s must not contain a single quote.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

const std::string kClip = std::string(KVX_MEDIA_DIR) + "/multi_vaas.mkv";

}  // namespace

TEST(ProbeTest, ReportsTheStreamsOfAFile) {
  const TRun run = RunProbe(Quoted(kClip));
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  // The report is compared literally up to "Duration=", and the number after it is parsed
  // separately. The streams add up as 1 + 2 + 1 = 4, with audio at 1 and 2, which puts the first
  // subtitle stream at 3.
  const std::string expected = "File=" + kClip +
                               "\nFileSize=" + std::to_string(std::filesystem::file_size(kClip)) +
                               "\nStreamCount=4\nProgramCount=0\nVideoStreamCount=1\n"
                               "AudioStreamCount=2\nSubtitleStreamCount=1\nFirstVideoStream=0\n"
                               "FirstAudioStream=1\nFirstSubtitleStream=3\nDuration=";
  // Stops the test on a mismatch, because the substr and stoll below rely on the output having
  // this beginning.
  ASSERT_EQ(run.Out.substr(0, expected.size()), expected);
  // The duration in microseconds: the clip's 100 frames at 25 per second, give or take the
  // container's rounding.
  const long long duration = std::stoll(run.Out.substr(expected.size()));
  // 100 / 25 is 4 seconds, or 4000000 microseconds, and the bounds allow 100000 either way.
  EXPECT_GE(duration, 3900000);
  EXPECT_LE(duration, 4100000);
}

// A name whose bytes are no UTF-8 (Latin-1 "café") still names the file: it is opened, not
// reported missing.
TEST(ProbeTest, ANameThatIsNoUTF8OpensByItsBytes) {
  kvxtest::TScratchFolder folder{"probe"};
  // The byte E9 would have to be followed by continuation bytes in UTF-8, but a dot follows it, so
  // the name cannot be decoded.
  const std::string name = folder.Folder() + "caf\xe9.mkv";
  std::filesystem::copy_file(kClip, name);
  const TRun run = RunProbe(Quoted(name));
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  // The plain report repeats the name's bytes unchanged.
  EXPECT_EQ(run.Out.rfind("File=" + name +
                              "\nFileSize=" + std::to_string(std::filesystem::file_size(kClip)) +
                              "\nStreamCount=4\n",
                          0),
            0u)
      << run.Out;
  const TRun json = RunProbe("--json " + Quoted(name));
  // JSON text has to be valid Unicode, so the byte appears as the replacement character U+FFFD,
  // which is EF BF BD in UTF-8.
  EXPECT_NE(json.Out.find("\"File\": \"" + folder.Folder() + "caf\xef\xbf\xbd.mkv\", \"FileSize\""),
            std::string::npos)
      << json.Out;
}

TEST(ProbeTest, FilesThatCannotBeOpenedPrintTheirErrorTexts) {
  kvxtest::TScratchFolder folder{"probe"};
  const std::string missing = folder.Folder() + "missing.mkv";
  const std::string empty = folder.Folder() + "empty.mkv";
  const std::string noise = folder.Folder() + "noise.mkv";
  WriteFile(empty, "");
  // A fixed seed gives the same 65536 bytes on each run, so the outcome does not vary with the
  // noise.
  std::mt19937 generator(20261222);
  std::string bytes(64 * 1024, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  WriteFile(noise, bytes);

  // The good clip stands between files that fail, which shows that a failure does not end the run.
  // The exit code is still 1, and the error lines follow the order of the arguments.
  const TRun run =
      RunProbe(Quoted(missing) + " " + Quoted(empty) + " " + Quoted(kClip) + " " + Quoted(noise));
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, missing + ": No such file or directory\n" + empty +
                         ": Invalid data found when processing input\n" + noise +
                         ": Invalid data found when processing input\n");
  // The file that opens is still reported, alone.
  EXPECT_EQ(run.Out.rfind("File=" + kClip + "\n", 0), 0u) << run.Out;
  // The search starts at 1 to pass over the report found at position 0; a second one would mean
  // that a failed file was reported too.
  EXPECT_EQ(run.Out.find("File=", 1), std::string::npos);
}

TEST(ProbeTest, JsonReportAndLibraryFolder) {
  kvxtest::TScratchFolder folder{"probe"};
  // The whole set is copied so that the folder given with --lav can supply the libraries together.
  for (const std::string& file : loadertest::kFFmpegFiles)
    loadertest::CopyLibrary(file, folder.Folder());
  const TRun run = RunProbe("--lav " + Quoted(folder.Folder()) + " --json " + Quoted(kClip) + " " +
                            Quoted(folder.Folder() + "missing.mkv"));
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Out.find("\"File\": \"" + kClip + "\", \"FileSize\": "), std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find("\"VideoStreamCount\": 1, \"AudioStreamCount\": 2, "
                         "\"SubtitleStreamCount\": 1, \"FirstVideoStream\": 0, "
                         "\"FirstAudioStream\": 1, \"FirstSubtitleStream\": 3"),
            std::string::npos)
      << run.Out;
  // In JSON mode the failure is part of the report on standard output, while the exit code still
  // tells that one file failed.
  EXPECT_NE(
      run.Out.find("\"Error\": \"" + folder.Folder() + "missing.mkv: No such file or directory\""),
      std::string::npos)
      << run.Out;
}

TEST(ProbeTest, UsageAndLibraryErrors) {
  const TRun none = RunProbe("");
  // Code 2 stands for a run that could not start properly, by its arguments or its libraries, as
  // opposed to 1 for files that did not open.
  EXPECT_EQ(none.ExitCode, 2);
  EXPECT_EQ(none.Err.rfind("usage: kvx-probe [--lav DIR] [--json] FILE...", 0), 0u);
  const TRun unknown = RunProbe("--frobnicate " + Quoted(kClip));
  EXPECT_EQ(unknown.ExitCode, 2);
  EXPECT_EQ(unknown.Err.rfind("kvx-probe: --frobnicate: unknown option\n", 0), 0u);

  kvxtest::TScratchFolder folder{"probe"};
  // The name is present in the folder but holds plain text, so the load fails there and does not
  // fall back to the system's library.
  WriteFile(folder.Folder() + "libavcodec.so.59", "not a library");
  const TRun broken = RunProbe("--lav " + Quoted(folder.Folder()) + " " + Quoted(kClip));
  EXPECT_EQ(broken.ExitCode, 2);
  EXPECT_EQ(broken.Err.rfind(
                "kvx-probe: Load library " + folder.Folder() + "libavcodec.so.59 error: ", 0),
            0u)
      << broken.Err;
  // The libraries are loaded before any file is reported, so a good clip produces no output here.
  EXPECT_EQ(broken.Out, "");
}
