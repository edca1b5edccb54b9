// A scratch folder for a test: made fresh and empty below the temporary folder (its name is
// "kvx-<tag>-" and a unique suffix, so that test runs at once never share one) and removed with
// everything in it when the object goes. Used by every suite that writes files; one object is
// used by one thread.
#pragma once

#include <string>

namespace kvxtest {

class TScratchFolder {
 public:
  // Raises std::runtime_error when the folder cannot be made.
  explicit TScratchFolder(const std::string& tag);
  ~TScratchFolder();
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  // The folder's path, without a trailing "/".
  const std::string& Path() const { return FPath; }
  // The folder as the loaders and the host take folders: the path with a trailing "/".
  std::string Folder() const { return FPath + "/"; }
  // The path of a file (or folder) in it.
  std::string File(const std::string& name) const { return FPath + "/" + name; }
  // A folder in it (made when missing), with a trailing "/".
  std::string SubFolder(const std::string& name) const;
  // Writes a file in it with the given bytes; answers its path.
  std::string Write(const std::string& name, const std::string& bytes) const;

 private:
  std::string FPath;
};

}  // namespace kvxtest
