// Where the play command left each movie: one small file per movie in the host's folder of the
// XDG state folder ($XDG_STATE_HOME/kinovex-host, else ~/.local/state/kinovex-host), named after
// a hash of the movie's absolute path, holding the position, the movie's size and the path
// itself (so that a hash shared by two paths, or a file replaced by another of a different size,
// offers no stranger's position). An entry is written to a temporary file in the same folder and
// renamed over the old one, so that a reader sees the old entry or the new one, never a part.
// Main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The folder the entries go to, from the values of XDG_STATE_HOME and HOME (nullptr or empty:
// unset): XDG_STATE_HOME when it is an absolute path (a relative one is ignored, as the XDG rules
// say), else HOME's .local/state; with kinovex-host appended. Empty when neither is usable.
std::string ResumeFolder(const char* xdgStateHome, const char* home);

class TResumeStore {
 public:
  // folder: where the entries are (made on the first Keep, with its parents, private to the user);
  // empty keeps nothing and finds nothing.
  explicit TResumeStore(std::string folder) : FFolder(std::move(folder)) {}

  // The position (microseconds) kept for file, when there is one and the file has the size it had
  // then; nothing for a file never kept, forgotten, changed, or an entry that cannot be read.
  std::optional<int64_t> Find(const std::string& file) const;
  // Keeps position for file, replacing what was kept. Raises rtl::Exception (saying why) when the
  // entry cannot be written; the entry kept before stays as it was then.
  void Keep(const std::string& file, int64_t position) const;
  // Forgets file's position (nothing happens when none is kept).
  void Forget(const std::string& file) const;

  const std::string& Folder() const { return FFolder; }
  // The entry's path for file (empty without a folder).
  std::string EntryPath(const std::string& file) const;

 private:
  std::string FFolder;
};
