// The standard test set (see StandardSet.h and README.md for the list of files).
#include "tools/mkclip/StandardSet.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "tools/mkclip/ClipWriter.h"
#include "tools/mkclip/Damage.h"
#include "tools/mkclip/Encoder.h"
#include "tools/mkclip/SubtitleStream.h"

namespace mkclip {
namespace {

// Raised when the pictures, sound or manifest change meaning, for readers of the stamp.
constexpr int kGeneratorVersion = 1;
constexpr const char* kStampPrefix = "# kvx-mkclip standard set";
constexpr const char* kSequenceFolder = "s\xC3\xA9quence-\xC3\xBC";  // "séquence-ü"
constexpr uint64_t kFnvOffset = 1469598103934665603ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

struct Entry {
  std::string name;
  ClipOptions clip;
};

AudioTrack Track(const std::string& codec, int rate = 48000, int channels = 2) { return {codec, rate, channels}; }

// 320x240 at 25 fps and 2 s unless said otherwise (see README.md for what each file is for).
std::vector<Entry> Clips() {
  const AudioTrack aac = Track("aac");
  const AudioTrack mp2 = Track("mp2");
  return {
      {"h264_aac.mp4", {.videoCodec = "h264", .audio = {aac}, .fastStart = true}},
      {"h264_bframes.mp4", {.videoCodec = "h264", .duration = 3, .gop = 12, .bframes = 3, .audio = {aac}}},
      {"mpeg2_mp2.mpg", {.videoCodec = "mpeg2", .gop = 12, .bframes = 2, .audio = {mp2}}},
      {"mpeg4_pcm.avi", {.videoCodec = "mpeg4", .audio = {Track("pcm")}}},
      {"vp9_opus.webm", {.videoCodec = "vp9", .audio = {Track("opus")}}},
      {"hevc_aac.mkv", {.videoCodec = "hevc", .audio = {aac}}},
      {"mjpeg_pcm.avi", {.videoCodec = "mjpeg", .audio = {Track("pcm", 44100, 1)}}},
      {"h264_mp2.ts", {.videoCodec = "h264", .audio = {mp2}}},
      {"interlaced.mpg", {.videoCodec = "mpeg2", .interlaced = true, .audio = {mp2}}},
      {"h264_aac51.mkv", {.videoCodec = "h264", .audio = {Track("aac", 48000, 6)}}},
      {"multi_vaas.mkv", {.videoCodec = "h264", .duration = 4, .audio = {aac, Track("mp3", 44100, 1)}, .textSubtitles = 2}},
      {"cover.mp3", {.videoCodec = kNoCodec, .duration = 3, .audio = {Track("mp3", 44100, 2)}, .cover = true}},
      {"dvdsub.mkv", {.videoCodec = "h264", .duration = 4, .dvdSubtitles = 2}},
      {"rotate90.mp4", {.videoCodec = "h264", .rotate = 90}},
      // Odd sizes: MPEG-4 Part 2 keeps 4:2:0 (chroma planes of (w+1)/2 x (h+1)/2); H.264 can
      // code an odd size only without chroma subsampling.
      {"odd_641x481.mp4", {.videoCodec = "mpeg4", .width = 641, .height = 481, .duration = 1}},
      {"odd_1281x721.mp4", {.videoCodec = "mpeg4", .width = 1281, .height = 721, .duration = 1}},
      {"odd_h264_444_641x481.mp4", {.videoCodec = "h264", .width = 641, .height = 481, .duration = 1, .pixelFormat = "yuv444p"}},
      {std::string(kSequenceFolder) + "/frame-%04d.png", {.videoCodec = "png", .frames = 10}},
  };
}

struct DamagedEntry {
  std::string name;
  DamageOptions damage;
  std::string source;  // the set's file that is cut, for Truncate
};

std::vector<DamagedEntry> DamagedFiles() {
  return {{"truncated.mp4", {DamageOptions::Kind::Truncate, "", -1}, "h264_aac.mp4"},
          {"empty.mp4", {DamageOptions::Kind::Empty, "", 0}, ""},
          {"random.mp4", {DamageOptions::Kind::Random, "", 65536, 1}, ""}};
}

std::string EncoderName(const std::string& option, AVMediaType type) {
  return avcodec_get_name(FindEncoder(option, type)->id);
}

std::string StreamText(const ClipOptions& clip, const PlannedStream& stream) {
  std::ostringstream text;
  switch (stream.kind) {
    case PlannedStream::Kind::Video:
      text << "type=video codec=" << EncoderName(clip.videoCodec, AVMEDIA_TYPE_VIDEO) << " frames=" << clip.VideoFrames()
           << " size=" << clip.width << "x" << clip.height << " fps=" << clip.rate.num << "/" << clip.rate.den;
      if (clip.rotate) text << " rotate=" << clip.rotate;
      if (clip.interlaced) text << " interlaced=1";
      break;
    case PlannedStream::Kind::Audio: {
      const AudioTrack& track = clip.audio[stream.audioNumber];
      text << "type=audio codec=" << EncoderName(track.codec, AVMEDIA_TYPE_AUDIO) << " samples=" << clip.AudioSamples(track)
           << " rate=" << track.rate << " channels=" << track.channels;
      break;
    }
    case PlannedStream::Kind::DvdSubtitle:
      text << "type=subtitle codec=dvd_subtitle frames=" << clip.dvdSubtitles << " cues=" << CueList(clip.dvdSubtitles);
      break;
    case PlannedStream::Kind::TextSubtitle:
      text << "type=subtitle codec=" << avcodec_get_name(AV_CODEC_ID_SUBRIP) << " frames=" << clip.textSubtitles
           << " cues=" << CueList(clip.textSubtitles);
      break;
    case PlannedStream::Kind::Cover:
      text << "type=video codec=png frames=1 size=" << clip.width << "x" << clip.height << " attached=1";
      break;
  }
  return text.str();
}

std::string ManifestLine(const Entry& entry) {
  std::string line = entry.name;
  for (const auto& stream : PlanStreams(entry.clip)) line += " " + StreamText(entry.clip, stream);
  return line;
}

// The stamp names the generator by a hash of its own executable, which holds the option set
// as well as the code: a rebuilt kvx-mkclip remakes the set, an unchanged one keeps it.
std::string Stamp() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  uint64_t hash = kFnvOffset;
  for (auto byte = std::istreambuf_iterator<char>(in); byte != std::istreambuf_iterator<char>(); ++byte)
    hash = (hash ^ static_cast<unsigned char>(*byte)) * kFnvPrime;
  char text[128];
  std::snprintf(text, sizeof text, "%s version=%d generator=%016llx", kStampPrefix, kGeneratorVersion,
                static_cast<unsigned long long>(hash));
  return text;
}

// Up to date: the stamp matches and no file of the set has gone (for an image sequence, its
// folder).
bool UpToDate(const std::filesystem::path& directory, const std::string& stamp) {
  std::ifstream in(directory / kManifestName);
  std::string first;
  if (!in || !std::getline(in, first) || first != stamp) return false;
  auto present = [&](const std::string& name) {
    const std::filesystem::path path = directory / name;
    return std::filesystem::exists(name.find('%') == std::string::npos ? path : path.parent_path());
  };
  const auto clips = Clips();
  const auto damaged = DamagedFiles();
  return std::all_of(clips.begin(), clips.end(), [&](const Entry& e) { return present(e.name); }) &&
         std::all_of(damaged.begin(), damaged.end(), [&](const DamagedEntry& e) { return present(e.name); });
}

// Writes every clip, several at a time; the first failure is rethrown once all have stopped.
void WriteClips(const std::filesystem::path& directory, std::vector<Entry>& entries) {
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureLock;
  auto work = [&] {
    for (size_t i = next++; i < entries.size(); i = next++) {
      try {
        entries[i].clip.output = (directory / entries[i].name).string();
        WriteClip(entries[i].clip);
      } catch (...) {
        std::lock_guard lock(failureLock);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, entries.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < workers; ++i) threads.emplace_back(work);
  for (auto& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void WriteStandardSet(const std::string& directoryName) {
  const std::filesystem::path directory(directoryName);
  const auto manifest = directory / kManifestName;
  const std::string stamp = Stamp();
  if (UpToDate(directory, stamp)) {
    std::printf("%s is up to date\n", directoryName.c_str());
    return;
  }
  std::filesystem::create_directories(directory);
  std::filesystem::remove(manifest);
  std::filesystem::remove_all(directory / kSequenceFolder);
  auto entries = Clips();
  WriteClips(directory, entries);

  std::ostringstream lines;
  lines << stamp << "\n";
  for (const auto& entry : entries) lines << ManifestLine(entry) << "\n";
  for (auto damaged : DamagedFiles()) {
    damaged.damage.source = (directory / damaged.source).string();
    const int64_t bytes = WriteDamaged(damaged.damage, (directory / damaged.name).string());
    static const char* const kKinds[] = {"truncated", "empty", "random"};
    lines << damaged.name << " damaged=" << kKinds[static_cast<int>(damaged.damage.kind)];
    if (!damaged.source.empty()) lines << " source=" << damaged.source;
    lines << " bytes=" << bytes << "\n";
  }
  const auto temporary = directory / (std::string(kManifestName) + ".tmp");
  std::ofstream(temporary) << lines.str();
  std::filesystem::rename(temporary, manifest);
  std::printf("wrote %zu files and %s into %s\n", entries.size() + DamagedFiles().size(), kManifestName,
              directoryName.c_str());
}

}  // namespace mkclip
