// The standard set against its manifest: every clip opens with libavformat and has exactly the
// streams, codecs, sizes, rates and frame counts the manifest lists; the damaged inputs are
// what they claim to be.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

extern "C" {
#include <libavutil/display.h>
}

#include "MediaReader.h"

namespace {

using kvxtest::Keys;

// Checks the files of the media folder against manifest.txt, which every test here reads anew.
// Streams are matched by position, so the manifest must list them in file order. Type and codec
// are required for each stream; the other stream properties are compared only when their key is
// present. Damaged files are left out of the stream comparison and have a test of their own.
std::vector<kvxtest::ManifestEntry> Manifest() {
  return kvxtest::ReadManifest(kvxtest::MediaPath("manifest.txt"));
}

// A missing key throws, so optional keys are tested with count() before they get here.
int64_t Number(const Keys& keys, const std::string& key) { return std::stoll(keys.at(key)); }

std::string TypeName(AVMediaType type) { return av_get_media_type_string(type); }

// Decoded audio may run on to the end of the codec's last frame and keep up to one more frame
// of encoder priming where the container cannot say how much to skip.
void ExpectSamples(const std::string& path, int index, const AVCodecParameters* par,
                   int64_t expected) {
  const int64_t decoded = kvxtest::CountFrames(path, index);
  // The floor of 1152 covers codecs that report a small frame size or none. AAC with 1024 and PCM
  // with 0 both get 2304 samples of slack, while a frame size of 2048 gives 4096.
  const int64_t slack = 2 * std::max(par->frame_size, 1152);
  EXPECT_GE(decoded, expected);
  EXPECT_LE(decoded, expected + slack);
}

void ExpectStream(const std::string& path, AVStream* stream, const Keys& keys) {
  const AVCodecParameters* par = stream->codecpar;
  EXPECT_EQ(TypeName(par->codec_type), keys.at("type"));
  EXPECT_EQ(avcodec_get_name(par->codec_id), keys.at("codec"));
  if (keys.count("size")) {
    EXPECT_EQ(std::to_string(par->width) + "x" + std::to_string(par->height), keys.at("size"));
  }
  if (keys.count("rate")) {
    EXPECT_EQ(par->sample_rate, Number(keys, "rate"));
  }
  if (keys.count("channels")) {
    EXPECT_EQ(par->ch_layout.nb_channels, Number(keys, "channels"));
  }
  // Checked in both directions: a cover picture without the key fails just like a key without a
  // cover picture.
  EXPECT_EQ(keys.count("attached") > 0, (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0);
  if (keys.count("frames")) {
    // CountFrames opens the file again by its path, so the caller's input context keeps its read
    // position.
    EXPECT_EQ(kvxtest::CountFrames(path, stream->index), Number(keys, "frames"));
  }
  if (keys.count("samples")) ExpectSamples(path, stream->index, par, Number(keys, "samples"));
  if (keys.count("rotate")) {
    const auto* matrix = reinterpret_cast<const int32_t*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    ASSERT_NE(matrix, nullptr);
    // FFmpeg gives the rotation counterclockwise, and the manifest counts clockwise: rotate=90
    // belongs to a matrix that reads as -90.
    EXPECT_DOUBLE_EQ(-av_display_rotation_get(matrix), static_cast<double>(Number(keys, "rotate")));
  }
}

TEST(StandardSet, EveryClipHasTheStreamsOfTheManifest) {
  const auto entries = Manifest();
  // Without this, a missing or empty manifest would leave the loop nothing to check and the test
  // would pass.
  ASSERT_GE(entries.size(), 15u);
  for (const auto& entry : entries) {
    if (entry.file.count("damaged")) continue;
    SCOPED_TRACE(entry.name);
    const std::string path = kvxtest::MediaPath(entry.name);
    auto input = kvxtest::OpenInput(path);
    ASSERT_NE(input, nullptr);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(input->nb_streams, entry.streams.size());
    for (unsigned i = 0; i < input->nb_streams; ++i) {
      SCOPED_TRACE("stream " + std::to_string(i));
      ExpectStream(path, input->streams[i], entry.streams[i]);
    }
  }
}

// "0.5-1.5,2.5-3.5" as (start, end) pairs in seconds.
std::vector<std::pair<double, double>> Cues(const std::string& list) {
  std::vector<std::pair<double, double>> cues;
  std::istringstream in(list);
  std::string cue;
  while (std::getline(in, cue, ',')) {
    // The first dash separates the two times, so a start time cannot be negative. "0.5-1.5" gives
    // 0.5 and 1.5.
    const auto dash = cue.find('-');
    cues.emplace_back(std::stod(cue.substr(0, dash)), std::stod(cue.substr(dash + 1)));
  }
  return cues;
}

// Packet times on the pictures' clock: where the container shifts every stream to make room
// for an audio encoder's priming, the first picture no longer starts at 0, and cues move with it.
std::vector<std::pair<double, double>> PacketTimes(const std::string& path, int stream) {
  auto input = kvxtest::OpenInput(path);
  const AVStream* video = input->streams[0];
  // Stream 0 is taken to be the video. If its first picture starts at 0.021 s, a cue packet at
  // 0.521 s is reported as 0.5 s.
  const double videoStart = video->start_time * av_q2d(video->time_base);
  std::vector<std::pair<double, double>> times;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(input.get(), packet) >= 0) {
    if (packet->stream_index == stream) {
      const double tb = av_q2d(input->streams[stream]->time_base);
      // The end is computed from the packet's duration, so a cue stored without one would appear
      // to end as it starts.
      times.emplace_back(packet->pts * tb - videoStart,
                         (packet->pts + packet->duration) * tb - videoStart);
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return times;
}

TEST(StandardSet, SubtitleCuesAreShownWhenTheManifestSays) {
  // Containers store times in whole ticks of their own clock, so a cue may be slightly off its
  // nominal time.
  constexpr double kMillisecond = 0.001;
  int subtitleStreams = 0;
  for (const auto& entry : Manifest()) {
    for (size_t i = 0; i < entry.streams.size(); ++i) {
      if (entry.streams[i].at("type") != "subtitle") continue;
      SCOPED_TRACE(entry.name);
      ++subtitleStreams;
      const auto expected = Cues(entry.streams[i].at("cues"));
      const auto written = PacketTimes(kvxtest::MediaPath(entry.name), static_cast<int>(i));
      // Stops the test before the loop below could index past the shorter list.
      ASSERT_EQ(written.size(), expected.size());
      for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_NEAR(written[k].first, expected[k].first, kMillisecond) << "cue " << k;
        EXPECT_NEAR(written[k].second, expected[k].second, kMillisecond) << "cue " << k;
      }
    }
  }
  // Guards against a pass in which the loops found no subtitles to compare.
  EXPECT_GE(subtitleStreams, 2);
}

TEST(StandardSet, HoldsTheClipsTheTestsName) {
  const auto entries = Manifest();
  for (const char* name :
       {"h264_aac.mp4", "mpeg2_mp2.mpg", "mpeg4_pcm.avi", "vp9_opus.webm", "multi_vaas.mkv",
        "cover.mp3", "dvdsub.mkv", "rotate90.mp4", "odd_641x481.mp4", "odd_1281x721.mp4",
        "h264_bframes.mp4", "truncated.mp4", "empty.mp4", "random.mp4"})
    EXPECT_NO_THROW(kvxtest::FindEntry(entries, name)) << name;
  const auto& multi = kvxtest::FindEntry(entries, "multi_vaas.mkv");
  std::vector<std::string> types;
  for (const auto& stream : multi.streams) types.push_back(stream.at("type"));
  EXPECT_EQ(types, (std::vector<std::string>{"video", "audio", "audio", "subtitle"}));
  // Image sequences are recognised by ".png" in the entry name; the part before the first slash is
  // their folder.
  const auto sequence = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
    return e.name.find(".png") != std::string::npos;
  });
  ASSERT_NE(sequence, entries.end());
  const std::string folder = sequence->name.substr(0, sequence->name.find('/'));
  // A byte of 0x80 or more means the folder name is not plain ASCII. The cast matters because char
  // may be signed, and such bytes would then compare as negative.
  EXPECT_TRUE(std::any_of(folder.begin(), folder.end(),
                          [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
}

TEST(StandardSet, DamagedInputsAreWhatTheyClaim) {
  const auto entries = Manifest();
  for (const char* name : {"truncated.mp4", "empty.mp4", "random.mp4"}) {
    const auto& entry = kvxtest::FindEntry(entries, name);
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(kvxtest::MediaPath(name))),
              Number(entry.file, "bytes"))
        << name;
  }
  // The size check alone would accept a playable file, so both must also be refused by OpenInput.
  EXPECT_EQ(kvxtest::OpenInput(kvxtest::MediaPath("empty.mp4")), nullptr);
  EXPECT_EQ(kvxtest::OpenInput(kvxtest::MediaPath("random.mp4")), nullptr);

  // The truncated copy keeps its index at the front: it opens, and holds fewer pictures.
  const auto& truncated = kvxtest::FindEntry(entries, "truncated.mp4");
  // The damaged entry names the clip it was cut from, which must itself be in the manifest.
  const auto& source = kvxtest::FindEntry(entries, truncated.file.at("source"));
  EXPECT_LT(Number(truncated.file, "bytes"),
            static_cast<int64_t>(std::filesystem::file_size(kvxtest::MediaPath(source.name))));
  ASSERT_NE(kvxtest::OpenInput(kvxtest::MediaPath("truncated.mp4")), nullptr);
  const int64_t pictures = kvxtest::CountFrames(kvxtest::MediaPath("truncated.mp4"), 0);
  // Both bounds are needed: no picture at all would mean an unusable copy, and the full number
  // would mean nothing was cut from the pictures.
  EXPECT_GT(pictures, 0);
  EXPECT_LT(pictures, Number(source.streams[0], "frames"));
}

}  // namespace
