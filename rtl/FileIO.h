// Whole-file reading and writing for the run-time layer's stores (registry files, INI files,
// bitmaps): creating folders, an exclusive lock file, and the atomic replace (temporary file,
// fsync, rename, folder fsync) that keeps a file whole when the writer dies or another process
// writes at the same time. Any thread; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rtl {

enum TReadStatus : uint8_t { rsOk, rsMissing, rsFailed };

// Reads a whole regular file. rsMissing when it does not exist; rsFailed (with the reason in
// error) when it cannot be read, is no regular file or is larger than maxSize.
TReadStatus ReadFileText(const std::string& path, std::string& text, std::string& error,
                         size_t maxSize);

// WriteFileAtomic writes its temporary copy to path + kAtomicTempInfix + the writer's thread id.
constexpr char kAtomicTempInfix[] = ".tmp-";

// Replaces path with bytes atomically; the new file keeps the old one's permission bits.
// Raises rtl::Exception "Cannot write <path>: <reason>" on failure, leaving the old file.
void WriteFileAtomic(const std::string& path, const std::string& bytes);

// Moves a file that cannot be used (unreadable or malformed) out of the way before it is
// replaced, to "<path>.corrupt-<timestamp>" (a free name), so that its content is not lost.
// Raises rtl::Exception when it cannot be moved.
void KeepFileAside(const std::string& path);

// Creates dir and its missing parents; raises rtl::Exception when that fails.
void ForceDirectories(const std::string& dir);

// Holds an exclusive flock on a lock file (created when missing) for its scope.
class TFileLock {
 public:
  explicit TFileLock(const std::string& lockPath);  // raises rtl::Exception on failure
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

 private:
  int FFd;
};

// "<reason text of errno value>"
std::string ErrnoText(int error);

}  // namespace rtl
