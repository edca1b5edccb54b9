// See ScratchFolder.h.
#include "tests/common/ScratchFolder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "tests/common/FileContents.h"

namespace kvxtest {

TScratchFolder::TScratchFolder(const std::string& tag) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("kvx-" + tag + "-XXXXXX")).string();
  // mkdtemp fills in the six X's in place, so pattern holds the real path afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder " + pattern);
  FPath = pattern;
}

TScratchFolder::~TScratchFolder() {
  std::error_code ignored;
  // Failures land in ignored; the overload without it could throw out of the destructor and end
  // the program.
  std::filesystem::remove_all(FPath, ignored);
}

std::string TScratchFolder::SubFolder(const std::string& name) const {
  // Missing parents are made too, so name may be nested like "a/b"; an existing folder is no
  // error.
  std::filesystem::create_directories(File(name));
  return File(name) + "/";
}

std::string TScratchFolder::Write(const std::string& name, const std::string& bytes) const {
  const std::string path = File(name);
  WriteFile(path, bytes);
  return path;
}

}  // namespace kvxtest
