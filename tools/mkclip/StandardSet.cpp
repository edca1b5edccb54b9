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

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "tools/mkclip/ClipWriter.h"
#include "tools/mkclip/Damage.h"
#include "tools/mkclip/Encoder.h"
#include "tools/mkclip/SubtitleStream.h"
#include "tools/mkclip/VideoStream.h"

namespace mkclip {
namespace {

// Raise whenever pictures, sound or encoder settings change, so that old sets are remade.
constexpr int kGeneratorVersion = 1;
constexpr const char* kStampPrefix = "# kvx-mkclip standard set";
constexpr const char* kSequenceFolder = "s\xC3\xA9quence-\xC3\xBC";  // "séquence-ü"
constexpr uint64_t kFnvOffset = 1469598103934665603ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

struct Entry {
  std::string name;
  ClipOptions clip;
};

ClipOptions Clip(const std::string& video, std::vector<AudioTrack> audio = {}) {
  ClipOptions clip;
  clip.videoCodec = video;
  clip.audio = std::move(audio);
  return clip;
}

AudioTrack Track(const std::string& codec, int rate = 48000, int channels = 2) { return {codec, rate, channels}; }

std::vector<Entry> Clips() {
  std::vector<Entry> entries;
  auto add = [&](const std::string& name, ClipOptions clip) { entries.push_back({name, std::move(clip)}); };
  auto h264Aac = Clip("h264", {Track("aac")});
  h264Aac.fastStart = true;
  add("h264_aac.mp4", h264Aac);
  auto bframes = Clip("h264", {Track("aac")});
  bframes.duration = 3;
  bframes.gop = 12;
  bframes.bframes = 3;
  add("h264_bframes.mp4", bframes);
  auto mpeg2 = Clip("mpeg2", {Track("mp2")});
  mpeg2.gop = 12;
  mpeg2.bframes = 2;
  add("mpeg2_mp2.mpg", mpeg2);
  add("mpeg4_pcm.avi", Clip("mpeg4", {Track("pcm")}));
  add("vp9_opus.webm", Clip("vp9", {Track("opus")}));
  add("hevc_aac.mkv", Clip("hevc", {Track("aac")}));
  add("mjpeg_pcm.avi", Clip("mjpeg", {Track("pcm", 44100, 1)}));
  add("h264_mp2.ts", Clip("h264", {Track("mp2")}));
  auto interlaced = Clip("mpeg2", {Track("mp2")});
  interlaced.interlaced = true;
  add("interlaced.mpg", interlaced);
  add("h264_aac51.mkv", Clip("h264", {Track("aac", 48000, 6)}));
  auto multi = Clip("h264", {Track("aac"), Track("mp3", 44100, 1)});
  multi.duration = 4;
  multi.textSubtitles = 2;
  add("multi_vaas.mkv", multi);
  auto cover = Clip(kNoCodec, {Track("mp3", 44100, 2)});
  cover.duration = 3;
  cover.cover = true;
  add("cover.mp3", cover);
  auto dvdsub = Clip("h264");
  dvdsub.duration = 4;
  dvdsub.dvdSubtitles = 2;
  add("dvdsub.mkv", dvdsub);
  auto rotate = Clip("h264");
  rotate.rotate = 90;
  add("rotate90.mp4", rotate);
  // Odd sizes: MPEG-4 Part 2 keeps 4:2:0 (chroma planes of (w+1)/2 x (h+1)/2); H.264 can code
  // an odd size only without chroma subsampling.
  for (const auto& [w, h] : {std::pair{641, 481}, std::pair{1281, 721}}) {
    auto odd = Clip("mpeg4");
    odd.width = w;
    odd.height = h;
    odd.duration = 1;
    add("odd_" + std::to_string(w) + "x" + std::to_string(h) + ".mp4", odd);
  }
  auto odd444 = Clip("h264");
  odd444.width = 641;
  odd444.height = 481;
  odd444.pixelFormat = "yuv444p";
  odd444.duration = 1;
  add("odd_h264_444_641x481.mp4", odd444);
  auto sequence = Clip("png");
  sequence.frames = 10;
  add(std::string(kSequenceFolder) + "/frame-%04d.png", sequence);
  return entries;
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

// What the stamp covers: every option of every clip, not only what the manifest shows.
std::string Describe(const Entry& entry) {
  const ClipOptions& c = entry.clip;
  std::ostringstream text;
  text << entry.name << ' ' << c.videoCodec << ' ' << c.width << 'x' << c.height << ' ' << c.rate.num << '/' << c.rate.den
       << ' ' << c.VideoFrames() << ' ' << c.gop << ' ' << c.bframes << ' ' << c.pixelFormat << ' ' << c.interlaced << ' '
       << c.rotate << ' ' << c.threads << ' ' << c.cover << ' ' << c.dvdSubtitles << ' ' << c.textSubtitles << ' '
       << c.fastStart;
  for (const auto& track : c.audio) text << ' ' << track.codec << ':' << track.rate << ':' << track.channels;
  return text.str();
}

// The generator itself: a rebuilt kvx-mkclip remakes the set even if nobody raised the version.
std::string OwnExecutable() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Stamp() {
  uint64_t hash = kFnvOffset;
  auto mix = [&](const std::string& text) {
    for (unsigned char c : text) hash = (hash ^ c) * kFnvPrime;
  };
  mix(OwnExecutable());
  for (const auto& entry : Clips()) mix(Describe(entry));
  for (const auto& damaged : DamagedFiles()) mix(damaged.name + damaged.source + std::to_string(damaged.damage.bytes));
  char text[128];
  std::snprintf(text, sizeof text, "%s version=%d options=%016llx", kStampPrefix, kGeneratorVersion,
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
