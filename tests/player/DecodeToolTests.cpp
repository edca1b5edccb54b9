// kvx-decode over the standard clips: every frame the generator wrote comes out, in order, with
// the frame numbers read back from the pictures matching the pts order; a seek starts a new
// serial and nothing of the old one follows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/AVLibLocation.h"
#include "tests/common/FileContents.h"
#include "tests/common/ScratchFolder.h"
#include "tests/player/PlayerTestSupport.h"

namespace {

using TFields = std::map<std::string, std::string>;

// "key=value key=value" into a map (the first word may be a bare name).
TFields ParseFields(const std::string& line) {
  TFields fields;
  std::istringstream words(line);
  std::string word;
  while (words >> word)
    if (auto eq = word.find('='); eq != std::string::npos)
      fields[word.substr(0, eq)] = word.substr(eq + 1);
  return fields;
}

struct TDecodeRun {
  int Status = 0;
  std::vector<TFields> Streams;                // the stream lines
  std::map<int, std::vector<TFields>> Frames;  // the frame lines per stream
  std::string Last;                            // the last line
};

TDecodeRun RunDecode(const std::string& arguments) {
  TDecodeRun run;
  const std::string output = RunCommand(
      std::string(KVX_BIN_DIR) + "/kvx-decode " + arguments + " 2>/dev/null", &run.Status);
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    run.Last = line;
    const TFields fields = ParseFields(line);
    if (line.rfind("stream=", 0) == 0) run.Streams.push_back(fields);
    if (line.rfind("frame ", 0) == 0) run.Frames[std::stoi(fields.at("stream"))].push_back(fields);
  }
  return run;
}

const TFields* StreamOfType(const TDecodeRun& run, const std::string& type) {
  for (const TFields& s : run.Streams)
    if (s.at("type") == type) return &s;
  return nullptr;
}

// One clip of the manifest: its video frame count, audio rate and channels, subtitle count.
struct TManifestClip {
  std::string Name;
  int VideoFrames = -1;
  bool Rotated = false;  // the graph turns the picture, so its frame code cannot be read
  bool AttachedPicture = false;
  std::vector<std::string> AudioFormats;  // "s16,<rate>Hz,<channels>ch" of each audio stream
  int BitmapSubtitles = -1;
};

std::vector<TManifestClip> ManifestClips() {
  std::vector<TManifestClip> clips;
  std::ifstream manifest(MediaFile("manifest.txt"));
  std::string line;
  while (std::getline(manifest, line)) {
    if (line.empty() || line[0] == '#') continue;
    TManifestClip clip;
    clip.Name = line.substr(0, line.find(' '));
    // Streams in file order: the first of each kind is the one the core opens.
    std::istringstream words(line.substr(clip.Name.size()));
    std::string word, type;
    int rate = 0;
    while (words >> word) {
      const auto eq = word.find('=');
      const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
      if (key == "type") type = value;
      if (type == "video" && key == "frames" && clip.VideoFrames < 0)
        clip.VideoFrames = std::stoi(value);
      if (type == "video" && key == "attached") clip.AttachedPicture = true;
      if (type == "video" && key == "rotate") clip.Rotated = true;
      if (type == "audio" && key == "rate") rate = std::stoi(value);
      if (type == "audio" && key == "channels")
        clip.AudioFormats.push_back("s16," + std::to_string(rate) + "Hz," + value + "ch");
      if (type == "subtitle" && key == "codec" && value == "dvd_subtitle") clip.BitmapSubtitles = 0;
      if (type == "subtitle" && key == "frames" && clip.BitmapSubtitles == 0)
        clip.BitmapSubtitles = std::stoi(value);
    }
    if (clip.Name.find("damaged") == std::string::npos &&
        (clip.VideoFrames > 0 || !clip.AudioFormats.empty()))
      clips.push_back(clip);
  }
  return clips;
}

TEST(DecodeToolTest, StandardClipsReportEveryFrameInOrder) {
  const std::vector<TManifestClip> clips = ManifestClips();
  ASSERT_GE(clips.size(), 10u);
  for (const TManifestClip& clip : clips) {
    SCOPED_TRACE(clip.Name);
    const TDecodeRun run = RunDecode("--frames '" + MediaFile(clip.Name) + "'");
    ASSERT_EQ(0, run.Status);
    if (clip.VideoFrames > 0 && !clip.AttachedPicture) {
      const TFields* video = StreamOfType(run, "video");
      ASSERT_NE(nullptr, video);
      EXPECT_EQ(std::to_string(clip.VideoFrames), video->at("frames"));
      EXPECT_EQ("1", video->at("serials"));
      EXPECT_EQ(0u, video->at("format").rfind("yuv420p,", 0)) << video->at("format");
      // Output order is pts order, and the pictures carry 0, 1, 2, ... in that order.
      const std::vector<TFields>& frames = run.Frames.at(std::stoi(video->at("stream")));
      ASSERT_EQ(static_cast<size_t>(clip.VideoFrames), frames.size());
      for (size_t i = 0; i < frames.size(); i++) {
        if (!clip.Rotated) {
          EXPECT_EQ(std::to_string(i), frames[i].at("code")) << "frame " << i;
        }
        if (i > 0) {
          EXPECT_LT(std::stod(frames[i - 1].at("pts")), std::stod(frames[i].at("pts")));
        }
      }
      // A turned picture's code is read from the pictures as decoded.
      if (clip.Rotated) {
        const TDecodeRun plain = RunDecode("--frames --no-filters '" + MediaFile(clip.Name) + "'");
        ASSERT_EQ(0, plain.Status);
        const std::vector<TFields>& decoded = plain.Frames.at(std::stoi(video->at("stream")));
        ASSERT_EQ(frames.size(), decoded.size());
        for (size_t i = 0; i < decoded.size(); i++) {
          EXPECT_EQ(std::to_string(i), decoded[i].at("code")) << "frame " << i;
          EXPECT_EQ(frames[i].at("pts"), decoded[i].at("pts")) << "frame " << i;
        }
      }
    }
    if (!clip.AudioFormats.empty()) {
      const TFields* audio = StreamOfType(run, "audio");
      ASSERT_NE(nullptr, audio);
      EXPECT_GT(std::stoi(audio->at("frames")), 0);
      // The audio component opens the device in the graph's output format: the source's rate
      // and channels in 16-bit samples.
      const auto& formats = clip.AudioFormats;
      EXPECT_NE(formats.end(), std::find(formats.begin(), formats.end(), audio->at("format")))
          << audio->at("format");
    }
    if (clip.BitmapSubtitles > 0) {
      const TFields* subtitle = StreamOfType(run, "subtitle");
      ASSERT_NE(nullptr, subtitle);
      EXPECT_EQ(std::to_string(clip.BitmapSubtitles), subtitle->at("frames"));
    }
  }
}

TEST(DecodeToolTest, SeekStartsANewSerialAndNoOldFrameFollowsIt) {
  const std::string clip = MakeClip("seek.mp4", "--duration 4 --gop 10 --audio aac");
  const TDecodeRun run = RunDecode("--frames --seek 2 '" + clip + "'");
  ASSERT_EQ(0, run.Status);
  const TFields* video = StreamOfType(run, "video");
  ASSERT_NE(nullptr, video);
  EXPECT_EQ("1,2", video->at("serials"));
  EXPECT_EQ("50", video->at("frames_after_seek"));
  EXPECT_NEAR(2.0, std::stod(video->at("first_pts_after_seek")), 1e-3);
  const std::vector<TFields>& frames = run.Frames.at(std::stoi(video->at("stream")));
  auto seekStart = std::find_if(frames.begin(), frames.end(),
                                [](const TFields& f) { return f.at("serial") == "2"; });
  ASSERT_NE(frames.end(), seekStart);
  int expectedCode = 50;
  for (auto it = seekStart; it != frames.end(); ++it) {
    EXPECT_EQ("2", it->at("serial")) << "an old frame after the seek";
    EXPECT_EQ(std::to_string(expectedCode++), it->at("code"));
  }
  const TFields* audio = StreamOfType(run, "audio");
  ASSERT_NE(nullptr, audio);
  EXPECT_EQ("1,2", audio->at("serials"));
  EXPECT_NEAR(2.0, std::stod(audio->at("first_pts_after_seek")), 0.1);
}

// Every picture's time is the first picture's time plus its number of frame durations, before
// and after a seek, and none is without a time. AVI stores decode times only: a decoder that
// reorders (B-frames) gives each picture out a packet after its own, and its last one after
// the last packet.
TEST(DecodeToolTest, PictureTimesFollowTheirNumbers) {
  struct TCase {
    const char* Name;
    const char* Options;
  };
  const TCase cases[] = {
      {"times_b.avi", "--video mpeg4 --bframes 2 --gop 12 --audio mp3"},
      {"times_b_h264.avi", "--video h264 --bframes 3 --gop 12 --audio mp2"},  // a deeper reorder
      {"times_b.mkv", "--video h264 --bframes 3 --gop 12 --audio aac"},       // first time above 0
      {"times.ts", "--video h264 --gop 12 --audio aac"},                      // starts after 0
  };
  constexpr double kFrame = 0.04;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string clip = MakeClip(c.Name, std::string(c.Options) + " --duration 3");
    double first = NAN;
    for (const char* seek : {"", "--seek 1.5 "}) {
      SCOPED_TRACE(seek);
      const TDecodeRun run = RunDecode("--frames " + std::string(seek) + "'" + clip + "'");
      ASSERT_EQ(0, run.Status);
      const TFields* video = StreamOfType(run, "video");
      ASSERT_NE(nullptr, video);
      const std::vector<TFields>& frames = run.Frames.at(std::stoi(video->at("stream")));
      ASSERT_FALSE(frames.empty());
      if (std::isnan(first)) {
        ASSERT_EQ("0", frames.front().at("code"));
        first = std::stod(frames.front().at("pts"));
      }
      EXPECT_EQ("74", frames.back().at("code"));
      for (const TFields& frame : frames) {
        const double pts = std::stod(frame.at("pts"));
        EXPECT_NEAR(first + std::stoi(frame.at("code")) * kFrame, pts, 1e-4)
            << "picture " << frame.at("code") << " serial " << frame.at("serial");
      }
    }
  }
}

// Through the engine's deinterlacing chain an interlaced clip gives every picture once, in
// order, at its own time (the last one too, which the deinterlacer holds until the end), also
// after a seek.
TEST(DecodeToolTest, DeinterlacingChainGivesEveryInterlacedPictureOnce) {
  const std::string clip =
      MakeClip("interlaced_seek.mpg", "--video mpeg2 --interlaced --duration 4 --gop 10");
  for (const std::string seek : {"", "--seek 2 "}) {
    SCOPED_TRACE(seek);
    const TDecodeRun plain = RunDecode("--frames " + seek + "'" + clip + "'");
    const TDecodeRun deinterlaced =
        RunDecode("--frames " + seek + "--vf '" + kDeinterlaceFilter + "' '" + clip + "'");
    ASSERT_EQ(0, plain.Status);
    ASSERT_EQ(0, deinterlaced.Status);
    // Before a seek, how far decoding got depends on timing: the last serial is compared.
    const auto lastSerial = [](const std::vector<TFields>& all) {
      std::vector<TFields> last;
      for (const TFields& f : all)
        if (f.at("serial") == all.back().at("serial")) last.push_back(f);
      return last;
    };
    const std::vector<TFields> expected = lastSerial(plain.Frames.at(0));
    const std::vector<TFields> frames = lastSerial(deinterlaced.Frames.at(0));
    ASSERT_EQ(expected.size(), frames.size());
    ASSERT_FALSE(frames.empty());
    for (size_t i = 0; i < frames.size(); i++) {
      EXPECT_EQ(expected[i].at("code"), frames[i].at("code")) << "frame " << i;
      EXPECT_EQ(expected[i].at("pts"), frames[i].at("pts")) << "frame " << i;
      EXPECT_EQ(expected[i].at("serial"), frames[i].at("serial")) << "frame " << i;
    }
    EXPECT_EQ("99", frames.back().at("code"));
  }
}

TEST(DecodeToolTest, DamagedFilesAndBadArgumentsFailWithAMessage) {
  for (const char* name : {"empty.mp4", "random.mp4"}) {
    int status = 0;
    const std::string output = RunCommand(
        std::string(KVX_BIN_DIR) + "/kvx-decode '" + MediaFile(name) + "' 2>&1", &status);
    EXPECT_EQ(1, status) << name << ": " << output;
    EXPECT_NE(std::string::npos, output.find("kvx-decode: ")) << name;
  }
  int status = 0;
  // A seek time is refused before it is converted, when it is no number or out of range.
  for (const char* seek : {"soon", "1e300", "-1", "nan"}) {
    const std::string refused = RunCommand(std::string(KVX_BIN_DIR) + "/kvx-decode --seek " + seek +
                                               " '" + MediaFile("h264_aac.mp4") + "' 2>&1",
                                           &status);
    EXPECT_EQ(2, status) << seek;
    EXPECT_EQ(0u, refused.rfind("kvx-decode: --seek: needs a number of seconds", 0)) << refused;
  }
  // A chain that cannot be built ends the run instead of leaving it waiting for that stream.
  const std::string output =
      RunCommand(std::string(KVX_BIN_DIR) + "/kvx-decode --vf nosuchfilter '" +
                     MediaFile("h264_aac.mp4") + "' 2>&1",
                 &status);
  EXPECT_EQ(1, status);
  EXPECT_NE(std::string::npos, output.find("configure_video_filters() failed")) << output;
  // A cut-off file decodes what it holds.
  EXPECT_EQ(0, RunDecode("'" + MediaFile("truncated.mp4") + "'").Status);
}

// A file with no stream the core can open (only a cover picture) and a file whose streams open
// but hold no packet (an MP4 cut just after its index) end with a message and exit code 1.
TEST(DecodeToolTest, NoStreamOrNothingDecodedFails) {
  const std::string source = MediaFile("h264_aac.mp4");
  const size_t media = kvxtest::ReadFile(source).find("mdat");
  ASSERT_NE(std::string::npos, media);
  const struct {
    std::string File;
    const char* Message;
  } cases[] = {
      {MakeClip("cover_only.mp4", "--video none --cover"), "no stream could be opened"},
      {MakeClip("header_only.mp4",
                "--truncate '" + source + "' --bytes " + std::to_string(media + 4)),
       "nothing was decoded"},
  };
  for (const auto& c : cases) {
    int status = 0;
    const std::string output = RunCommand(
        "timeout 20 " + std::string(KVX_BIN_DIR) + "/kvx-decode '" + c.File + "' 2>&1", &status);
    EXPECT_EQ(1, status) << c.File << ": " << output;
    EXPECT_NE(std::string::npos, output.find(std::string("kvx-decode: ") + c.Message)) << output;
  }
}

// A path of exactly length characters to a copy of a clip, in folders of at most 250 characters;
// the folders are made and the clip copied only when makeFile is set.
std::string LongPath(const std::filesystem::path& base, size_t length, const std::string& source,
                     bool makeFile) {
  std::string path = base.string();
  while (length - path.size() > 260) path += "/" + std::string(250, 'd');
  path += "/" + std::string(length - path.size() - 5, 'f') + ".mp4";
  if (makeFile) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
  }
  return path;
}

// Every path the system accepts plays; a longer one fails with the system's reason.
TEST(DecodeToolTest, LongPathsPlayUpToTheSystemLimit) {
  const kvxtest::TScratchFolder folder("long-paths");
  const std::filesystem::path base = folder.Path();
  const std::string source = MediaFile("h264_aac.mp4");
  const struct {
    size_t Length;
    int Status;
    const char* Message;
  } cases[] = {{1100, 0, ""}, {PATH_MAX - 1, 0, ""}, {PATH_MAX + 10, 1, "File name too long"}};
  for (const auto& c : cases) {
    const std::string path = LongPath(base, c.Length, source, c.Status == 0);
    ASSERT_EQ(c.Length, path.size());
    int status = 0;
    const std::string output =
        RunCommand(std::string(KVX_BIN_DIR) + "/kvx-decode '" + path + "' 2>&1", &status);
    EXPECT_EQ(c.Status, status) << c.Length << ": " << output.substr(0, 300);
    EXPECT_NE(std::string::npos, output.find(c.Message)) << output.substr(0, 300);
  }
}

// Local files whose relative names spell a protocol play as those files: no other file and no
// standard input is read in their place.
TEST(DecodeToolTest, LocalFilesNamedLikeProtocolsPlayAsThemselves) {
  const kvxtest::TScratchFolder folder("protocol-names");
  for (const char* name : {"concat:a.mp4|b.mp4", "pipe:0", "file:h264_aac.mp4"}) {
    std::filesystem::copy_file(MediaFile("h264_aac.mp4"), folder.File(name));
    int status = 0;
    const std::string output = RunCommand("cd '" + folder.Path() + "' && " + KVX_BIN_DIR +
                                              "/kvx-decode '" + name + "' </dev/null 2>&1",
                                          &status);
    EXPECT_EQ(0, status) << name << ": " << output;
    EXPECT_NE(std::string::npos, output.find("type=video frames=50 ")) << name << ": " << output;
  }
}

TEST(DecodeToolTest, BenchEndsWithTheRatioOfCoreToBareFrameRates) {
  const TDecodeRun run = RunDecode("--bench '" + MediaFile("h264_aac.mp4") + "'");
  ASSERT_EQ(0, run.Status);
  ASSERT_EQ(0u, run.Last.rfind("ratio=", 0)) << run.Last;
  EXPECT_GT(std::stod(run.Last.substr(6)), 0.0);
}

}  // namespace
