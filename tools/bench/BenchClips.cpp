// Clip making for kvx-bench; see BenchClips.h. kvx-mkclip writes the same bytes for the same
// options, so a clip once made is kept; it is written under a temporary name and renamed, so an
// interrupted run leaves no half clip behind.
#include "tools/bench/BenchClips.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/bench/SiblingTool.h"

namespace {

// Prepares the clips for a benchmark run and makes only those that are not in the folder yet. The
// entry function first describes the main clips by label, path, size and length, then has
// kvx-mkclip write each missing one and records its data rate, and finally does the same for the
// small clips of the cycle. The first failure ends the work with a text in *error; clips already
// finished stay on disk for the next run.
constexpr int kFps = 25;
constexpr int kGopFrames = 50;   // 2 s at 25 fps
constexpr int kCameraNoise = 6;  // the generator's camera noise: about 24 Mbit/s in 1080p H.264
constexpr double kCameraSeconds = 12;
constexpr double kCycleSeconds = 2;
// The open cycles' files: pictures of these sizes.
constexpr int kCycleSizes[][2] = {{320, 240}, {352, 288}, {480, 270}, {640, 360}};

bool FileHasData(const std::string& file) {
  struct stat info {};
  // An empty file counts as missing, so it is made again.
  return stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

// Makes folder and its missing parents.
bool MakeFolders(const std::string& folder, std::string* error) {
  // The search starts at 1 so that the leading slash of an absolute path does not give an empty
  // part. "/a/b" makes "/a", then "/a/b", where no further slash is found and the loop returns.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    // A folder that already exists is fine, which is the usual case for the parents.
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      *error = "cannot make the folder " + part + ": " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

// Makes clip.File with the given kvx-mkclip options unless it is there already.
bool MakeClip(const TBenchClip& clip, std::vector<std::string> options, std::string* error) {
  // Only the name decides whether a clip is reused. It holds label, frame rate and length, so
  // after a change to other options, such as GOP or noise, the old files must be deleted to take
  // effect.
  if (FileHasData(clip.File)) return true;
  std::fprintf(stderr, "kvx-bench: making %s\n", clip.File.c_str());
  // ".part" goes before the extension, so "bench_720p25_30s.mp4" is written as
  // "bench_720p25_30s.part.mp4" and still ends in .mp4.
  const std::string partial =
      clip.File.substr(0, clip.File.rfind('.')) + ".part" + clip.File.substr(clip.File.rfind('.'));
  options.push_back(partial);
  if (!RunSiblingTool("kvx-mkclip", options, nullptr, error)) return false;
  // Both names lie in the same folder, so the rename replaces the target in one step.
  if (std::rename(partial.c_str(), clip.File.c_str()) != 0) {
    *error = "cannot rename " + partial + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Makes the clip and notes its data rate.
bool MakeClip(TBenchClip* clip, std::vector<std::string> options, std::string* error) {
  // Passing *clip picks the overload that takes a reference; passing the pointer would call this
  // function again without end.
  if (!MakeClip(*clip, std::move(options), error)) return false;
  struct stat info {};
  // Measured from the file, so a kept clip gets its rate too. 90,000,000 bytes over 30 s give 24
  // Mbit/s.
  if (stat(clip->File.c_str(), &info) == 0 && clip->Seconds > 0)
    clip->MbitPerSecond = info.st_size * 8.0 / 1e6 / clip->Seconds;
  return true;
}

TBenchClip VideoClip(const std::string& folder, const std::string& label, int width, int height,
                     double seconds, const std::string& kind = "") {
  TBenchClip clip;
  clip.Label = label + std::to_string(kFps) + (kind.empty() ? "" : " " + kind);
  // Label "1080p" with kind "camera" and 12 s gives "bench_1080p25_camera_12s.mp4". The kind keeps
  // clips of equal size and length apart, as in quick mode.
  clip.File = folder + "/bench_" + label + std::to_string(kFps) + (kind.empty() ? "" : "_" + kind) +
              "_" + std::to_string(static_cast<int>(seconds)) + "s.mp4";
  clip.Width = width;
  clip.Height = height;
  clip.Seconds = seconds;
  // The conversion to double avoids integer division, which would cut off a fraction if the
  // constants changed.
  clip.Gop = double(kGopFrames) / kFps;
  clip.FrameRate = kFps;
  return clip;
}

std::vector<std::string> VideoOptions(const TBenchClip& clip) {
  // Kept between 1 and 8. sysconf returns -1 when it cannot tell, and that becomes 1.
  const long threads = std::max(1L, std::min(8L, sysconf(_SC_NPROCESSORS_ONLN)));
  return {"--video",    "h264",
          "--size",     std::to_string(clip.Width) + "x" + std::to_string(clip.Height),
          "--duration", std::to_string(static_cast<int>(clip.Seconds)),
          "--gop",      std::to_string(kGopFrames),
          "--bframes",  "2",
          "--audio",    "aac",
          "--threads",  std::to_string(threads)};
}

}  // namespace

bool MakeBenchClips(const std::string& folder, bool quick, TBenchClips* clips, std::string* error) {
  if (!MakeFolders(folder, error)) return false;
  const double seconds = quick ? 6 : 30;
  clips->Large = quick ? VideoClip(folder, "360p", 640, 360, seconds)
                       : VideoClip(folder, "1080p", 1920, 1080, seconds);
  clips->Medium = quick ? VideoClip(folder, "240p", 320, 240, seconds)
                        : VideoClip(folder, "720p", 1280, 720, seconds);
  // In quick mode this is the same file as Large, so the later MakeClip call finds it there and
  // only notes the rate.
  clips->Short = quick ? clips->Large : VideoClip(folder, "1080p", 1920, 1080, 5);
  clips->Camera = quick ? VideoClip(folder, "360p", 640, 360, seconds, "camera")
                        : VideoClip(folder, "1080p", 1920, 1080, kCameraSeconds, "camera");
  clips->AudioOnly.Label = "audio only";
  clips->AudioOnly.File =
      folder + "/bench_audio_" + std::to_string(static_cast<int>(seconds)) + "s.mp4";
  clips->AudioOnly.Seconds = seconds;
  std::vector<std::string> camera = VideoOptions(clips->Camera);
  camera.insert(camera.end(), {"--noise", std::to_string(kCameraNoise)});
  // The chain stops at the first clip that fails, which keeps that clip's error text from being
  // overwritten.
  if (!MakeClip(&clips->Large, VideoOptions(clips->Large), error) ||
      !MakeClip(&clips->Medium, VideoOptions(clips->Medium), error) ||
      !MakeClip(&clips->Short, VideoOptions(clips->Short), error) ||
      !MakeClip(&clips->Camera, camera, error) ||
      !MakeClip(&clips->AudioOnly,
                {"--video", "none", "--audio", "aac", "--duration",
                 std::to_string(static_cast<int>(seconds))},
                error))
    return false;
  // Lets a caller pass the same TBenchClips again without the cycle growing.
  clips->Cycle.clear();
  for (const auto& size : kCycleSizes) {
    TBenchClip clip =
        VideoClip(folder, std::to_string(size[0]) + "x" + std::to_string(size[1]) + "p", size[0],
                  size[1], kCycleSeconds);
    if (!MakeClip(&clip, VideoOptions(clip), error)) return false;
    // Copied only after MakeClip, so the stored entry includes the data rate.
    clips->Cycle.push_back(clip);
  }
  // The audio clip joins the cycle last, after the four picture sizes, and its rate is already
  // filled in.
  clips->Cycle.push_back(clips->AudioOnly);
  return true;
}
