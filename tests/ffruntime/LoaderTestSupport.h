// Test support for the loader tests: a temporary folder, copies of the distribution's libraries
// in it, and the files the process really has mapped (from /proc/self/maps).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/common/FileContents.h"
#include "tests/common/ScratchFolder.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace loadertest {

// While it lives, the leak checker of sanitizer builds ignores new allocations. Copies of the
// libraries in a temporary folder allocate in their load-time constructors and are unloaded
// (and their files deleted) before the process ends, so the checker could neither name nor
// suppress them; the distribution's libraries are checked as usual.
class TLeakCheckPause {
 public:
#if defined(__SANITIZE_ADDRESS__)
  TLeakCheckPause() { __lsan_disable(); }
  ~TLeakCheckPause() { __lsan_enable(); }
#else
  TLeakCheckPause() {}
  ~TLeakCheckPause() {}
#endif
  TLeakCheckPause(const TLeakCheckPause&) = delete;
  TLeakCheckPause& operator=(const TLeakCheckPause&) = delete;
};

// The distribution's library folder.
inline const std::string kDistributionDir = "/usr/lib/x86_64-linux-gnu/";

// The FFmpeg libraries of the player's set and a sibling that is not in it.
inline const std::vector<std::string> kFFmpegFiles = {
    "libavcodec.so.59", "libavdevice.so.59",  "libavfilter.so.8", "libavformat.so.59",
    "libavutil.so.57",  "libswresample.so.4", "libswscale.so.6"};
inline const std::string kSiblingOutsideSet = "libpostproc.so.56";

inline void CopyLibrary(const std::string& fileName, const std::string& folder) {
  std::filesystem::copy_file(std::filesystem::canonical(kDistributionDir + fileName),
                             folder + fileName);
}

using kvxtest::WriteFile;

// The paths of every file mapped into the process.
inline std::set<std::string> MappedFiles() {
  std::set<std::string> files;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const auto slash = line.find('/');
    if (slash != std::string::npos) files.insert(line.substr(slash));
  }
  return files;
}

// The mapped files whose name starts with prefix (e.g. "libavcodec.so").
inline std::vector<std::string> MappedNamed(const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& file : MappedFiles())
    if (std::filesystem::path(file).filename().string().rfind(prefix, 0) == 0)
      found.push_back(file);
  return found;
}

// The real path of a file (symbolic links resolved).
inline std::string RealPath(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::canonical(path, ignored).string();
}

}  // namespace loadertest
