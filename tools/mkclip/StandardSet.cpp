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
#include "tools/mkclip/Manifest.h"
#include "tools/mkclip/SubtitleStream.h"

namespace mkclip {
namespace {

// Raised when the pictures, sound or manifest change meaning, for readers of the stamp.
constexpr int kGeneratorVersion = 1;
// Starts the manifest's first line, which UpToDate compares whole, so changing this text makes
// existing sets count as outdated.
constexpr const char* kStampPrefix = "# kvx-mkclip standard set";
// Used both for the clip's name and for clearing the old folder, so the two cannot drift apart.
constexpr const char* kSequenceFolder = "s\xC3\xA9quence-\xC3\xBC";  // "séquence-ü"
constexpr uint64_t kFnvOffset = 1469598103934665603ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// Name is the path inside the set and the key in the manifest. Clip.Output stays empty until
// WriteClips joins the name to the directory.
struct TEntry {
  std::string Name;
  TClipOptions Clip;
};

TAudioTrack Track(const std::string& codec, int rate = 48000, int channels = 2) {
  return {codec, rate, channels};
}

// 320x240 at 25 fps and 2 s unless said otherwise (see README.md for what each file is for).
std::vector<TEntry> Clips() {
  const TAudioTrack aac = Track("aac");
  const TAudioTrack mp2 = Track("mp2");
  return {
      {"h264_aac.mp4", {.VideoCodec = "h264", .Audio = {aac}, .FastStart = true}},
      {"h264_bframes.mp4",
       {.VideoCodec = "h264", .Duration = 3, .Gop = 12, .Bframes = 3, .Audio = {aac}}},
      {"mpeg2_mp2.mpg", {.VideoCodec = "mpeg2", .Gop = 12, .Bframes = 2, .Audio = {mp2}}},
      {"mpeg4_pcm.avi", {.VideoCodec = "mpeg4", .Audio = {Track("pcm")}}},
      {"vp9_opus.webm", {.VideoCodec = "vp9", .Audio = {Track("opus")}}},
      {"hevc_aac.mkv", {.VideoCodec = "hevc", .Audio = {aac}}},
      {"mjpeg_pcm.avi", {.VideoCodec = "mjpeg", .Audio = {Track("pcm", 44100, 1)}}},
      {"h264_mp2.ts", {.VideoCodec = "h264", .Audio = {mp2}}},
      {"interlaced.mpg", {.VideoCodec = "mpeg2", .Interlaced = true, .Audio = {mp2}}},
      {"h264_aac51.mkv", {.VideoCodec = "h264", .Audio = {Track("aac", 48000, 6)}}},
      {"multi_vaas.mkv",
       {.VideoCodec = "h264",
        .Duration = 4,
        .Audio = {aac, Track("mp3", 44100, 1)},
        .TextSubtitles = 2}},
      {"cover.mp3",
       {.VideoCodec = kNoCodec, .Duration = 3, .Audio = {Track("mp3", 44100, 2)}, .Cover = true}},
      {"dvdsub.mkv", {.VideoCodec = "h264", .Duration = 4, .DvdSubtitles = 2}},
      {"rotate90.mp4", {.VideoCodec = "h264", .Rotate = 90}},
      // Odd sizes: MPEG-4 Part 2 keeps 4:2:0 (chroma planes of (w+1)/2 x (h+1)/2); H.264 can
      // code an odd size only without chroma subsampling.
      {"odd_641x481.mp4", {.VideoCodec = "mpeg4", .Width = 641, .Height = 481, .Duration = 1}},
      {"odd_1281x721.mp4", {.VideoCodec = "mpeg4", .Width = 1281, .Height = 721, .Duration = 1}},
      {"odd_h264_444_641x481.mp4",
       {.VideoCodec = "h264",
        .Width = 641,
        .Height = 481,
        .Duration = 1,
        .PixelFormat = "yuv444p"}},
      {std::string(kSequenceFolder) + "/frame-%04d.png", {.VideoCodec = "png", .Frames = 10}},
  };
}

struct TDamagedEntry {
  std::string Name;
  TDamageOptions Damage;
  std::string Source;  // the set's file that is cut, for Truncate
};

// GCC 12 at -O3 takes the strings of the initializer list's temporaries, destroyed after the
// copy, for ones that may be uninitialized: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
std::vector<TDamagedEntry> DamagedFiles() {
  return {{"truncated.mp4", {TDamageOptions::dmTruncate, "", -1}, "h264_aac.mp4"},
          {"empty.mp4", {TDamageOptions::dmEmpty, "", 0}, ""},
          {"random.mp4", {TDamageOptions::dmRandom, "", 65536, 1}, ""}};
}
#pragma GCC diagnostic pop

// The stamp names the generator by a hash of its own executable, which holds the option set
// as well as the code: a rebuilt kvx-mkclip remakes the set, an unchanged one keeps it.
std::string Stamp() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  uint64_t hash = kFnvOffset;
  for (auto byte = std::istreambuf_iterator<char>(in); byte != std::istreambuf_iterator<char>();
       ++byte)
    hash = (hash ^ static_cast<unsigned char>(*byte)) * kFnvPrime;
  char text[128];
  std::snprintf(text, sizeof text, "%s version=%d generator=%016llx", kStampPrefix,
                kGeneratorVersion, static_cast<unsigned long long>(hash));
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
  return std::all_of(clips.begin(), clips.end(),
                     [&](const TEntry& e) { return present(e.Name); }) &&
         std::all_of(damaged.begin(), damaged.end(),
                     [&](const TDamagedEntry& e) { return present(e.Name); });
}

// Writes every clip, several at a time; the first failure is rethrown once all have stopped.
void WriteClips(const std::filesystem::path& directory, std::vector<TEntry>& entries) {
  // Hands out the entries: each worker takes the next index, so no two threads touch the same
  // entry and the entries need no lock.
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureLock;
  auto work = [&] {
    for (size_t i = next++; i < entries.size(); i = next++) {
      try {
        entries[i].Clip.Output = (directory / entries[i].Name).string();
        WriteClip(entries[i].Clip);
      } catch (...) {
        std::lock_guard lock(failureLock);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  // hardware_concurrency may answer 0, hence the lower limit; more threads than clips would find
  // no work. With 18 clips, 8 cores give 8 workers and 64 give 18. The list must not be empty, as
  // clamp needs its limits in order.
  const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, entries.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < workers; ++i) threads.emplace_back(work);
  // The workers use local variables of this function by reference, so all must have ended before
  // failure is read and the function returns.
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
  for (const auto& entry : entries) lines << ManifestLine(entry.Name, entry.Clip) << "\n";
  for (auto damaged : DamagedFiles()) {
    damaged.Damage.Source = (directory / damaged.Source).string();
    const int64_t bytes = WriteDamaged(damaged.Damage, (directory / damaged.Name).string());
    static const char* const kKinds[] = {"truncated", "empty", "random"};
    lines << damaged.Name << " damaged=" << kKinds[static_cast<int>(damaged.Damage.Kind)];
    if (!damaged.Source.empty()) lines << " source=" << damaged.Source;
    lines << " bytes=" << bytes << "\n";
  }
  const auto temporary = directory / (std::string(kManifestName) + ".tmp");
  std::ofstream(temporary) << lines.str();
  std::filesystem::rename(temporary, manifest);
  std::printf("wrote %zu files and %s into %s\n", entries.size() + DamagedFiles().size(),
              kManifestName, directoryName.c_str());
}

}  // namespace mkclip
