// A private scratch folder for one test process (removed with its contents at the end), and a
// registry store kept in it: the configuration store is set up on a fake host executable inside
// the folder, so that what a test stores never reaches the user's settings or another test's.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kvxtest {

class TScratchFolder {
 public:
  explicit TScratchFolder(const std::string& tag)
      : path_(std::filesystem::temp_directory_path() / ("kvx-" + tag + "-" + std::to_string(getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // A sub-folder, made when missing; its path ends in "/".
  std::string Folder(const std::string& name) const {
    std::filesystem::create_directories(path_ / name);
    return (path_ / name).string() + "/";
  }

 private:
  std::filesystem::path path_;
};

// Points KVX_REGISTRY_DIR into the folder for the lifetime of the object (the previous value
// comes back afterwards).
class TScratchRegistry {
 public:
  explicit TScratchRegistry(const TScratchFolder& folder) {
    if (const char* previous = std::getenv(kVariable)) previous_ = previous;
    setenv(kVariable, folder.Folder("registry").c_str(), 1);
  }
  ~TScratchRegistry() {
    if (previous_.empty())
      unsetenv(kVariable);
    else
      setenv(kVariable, previous_.c_str(), 1);
  }
  TScratchRegistry(const TScratchRegistry&) = delete;
  TScratchRegistry& operator=(const TScratchRegistry&) = delete;

  static constexpr const char* kVariable = "KVX_REGISTRY_DIR";

 private:
  std::string previous_;
};

}  // namespace kvxtest
