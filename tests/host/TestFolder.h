// A temporary plug-in folder for the host tests, filled with copies of the test modules (and
// any other file a test wants there); removed with its contents at the end.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/ScratchFolder.h"

class TTestFolder : public kvxtest::TScratchFolder {
 public:
  explicit TTestFolder(const std::string& tag) : kvxtest::TScratchFolder("host-" + tag) {}

  // Copies a module built for the tests (e.g. "TestPlugin.so") into the folder.
  void AddModule(const std::string& name) {
    std::filesystem::copy_file(std::filesystem::path(KVX_TEST_MODULE_DIR) / name, File(name));
  }
  void AddFile(const std::string& name, const std::string& content) { std::ofstream(File(name)) << content; }
  // The folder's own path, as the host's --plugins takes it.
  std::string Path() const { return kvxtest::TScratchFolder::Path().string(); }
  std::string File(const std::string& name) const { return (kvxtest::TScratchFolder::Path() / name).string(); }
};
