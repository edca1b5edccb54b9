// A temporary plug-in folder for the host tests, filled with copies of the test modules (and
// any other file a test wants there); removed with its contents at the end.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

class TTestFolder {
 public:
  explicit TTestFolder(const std::string& tag)
      : path_(std::filesystem::temp_directory_path() /
              ("kvx-host-" + tag + "-" + std::to_string(getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TTestFolder() { std::filesystem::remove_all(path_); }

  // Copies a module built for the tests (e.g. "TestPlugin.so") into the folder.
  void AddModule(const std::string& name) {
    std::filesystem::copy_file(std::filesystem::path(KVX_TEST_MODULE_DIR) / name, path_ / name);
  }
  void AddFile(const std::string& name, const std::string& content) {
    std::ofstream(path_ / name) << content;
  }
  std::string Path() const { return path_.string(); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};
