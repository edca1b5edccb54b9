// File reading, atomic replace, folder creation and the lock file.
#include "rtl/FileIO.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"
#include "rtl/Thread.h"

namespace rtl {

namespace {

// Reads whole files, replaces them through a temporary file and a rename, moves unusable ones
// aside, creates folder chains and holds lock files. ReadFileText reports by status and error
// text, while the public functions that change the disk throw Exception with the system's message.
// None of them takes a lock, so a caller that needs reading and writing to be one step must hold a
// TFileLock itself.
constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kNewFolderMode = 0755;
constexpr size_t kReadChunk = 64 * 1024;
constexpr char kAsideStampPattern[] = "yyyymmdd-hhnnsszzz";

// A file descriptor closed at scope exit.
class TFd {
 public:
  explicit TFd(int fd) : FFd(fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return FFd; }
  // Closes now and answers whether close succeeded (a late write error shows here).
  bool Close() {
    int fd = FFd;
    // Cleared first so that the destructor does not close the number again, when it may already
    // belong to another file.
    FFd = -1;
    return ::close(fd) == 0;
  }

 private:
  int FFd;
};

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the bytes, so the loop goes on from where it stopped.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

[[noreturn]] void RaiseWriteError(const std::string& path, int error) {
  throw Exception("Cannot write " + path + ": " + ErrnoText(error));
}

// Makes a rename in the folder durable. It is a best effort: failures are ignored, as the new file
// is already in place.
void SyncFolder(const std::string& dir) {
  TFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) fsync(fd.get());
}

}  // namespace

std::string ErrnoText(int error) { return std::strerror(error); }

TReadStatus ReadFileText(const std::string& path, std::string& text, std::string& error,
                         size_t maxSize) {
  text.clear();
  // O_NONBLOCK: a FIFO in the file's place must not block the open (it is refused below).
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return rsMissing;
    error = ErrnoText(errno);
    return rsFailed;
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return rsFailed;
  }
  char buf[kReadChunk];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = ErrnoText(errno);
      return rsFailed;
    }
    if (n == 0) return rsOk;
    text.append(buf, static_cast<size_t>(n));
    // Tested after appending, so text can exceed the limit by up to one chunk before the read
    // fails.
    if (text.size() > maxSize) {
      error = "file too large";
      return rsFailed;
    }
  }
}

void WriteFileAtomic(const std::string& path, const std::string& bytes) {
  // Lies in the target's folder because rename cannot cross file systems.
  std::string temp = path + kAtomicTempInfix + std::to_string(CurrentThreadID());
  struct stat old {};
  bool hadOld = ::stat(path.c_str(), &old) == 0;
  TFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode));
  if (fd.get() < 0) RaiseWriteError(path, errno);
  // The rename puts a new file in place, so the old permissions are carried over; fchmod is not
  // subject to the umask.
  if (hadOld) fchmod(fd.get(), old.st_mode & 07777);
  // The data must be on disk before the rename, or a crash could leave the name on an incomplete
  // file.
  bool ok = WriteAll(fd.get(), bytes) && fsync(fd.get()) == 0;
  // Saved at once, since closing can change errno.
  int error = errno;
  ok = fd.Close() && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    if (ok) error = errno;
    ::unlink(temp.c_str());
    RaiseWriteError(path, error);
  }
  SyncFolder(ExtractFilePath(path));
}

void KeepFileAside(const std::string& path) {
  std::string base = path + ".corrupt-" + FormatDateTime(kAsideStampPattern, Now());
  std::string aside = base;
  struct stat st {};
  // lstat also sees a dangling link as a taken name; rename would silently replace it.
  for (int n = 1; ::lstat(aside.c_str(), &st) == 0; ++n) aside = base + "-" + std::to_string(n);
  if (::rename(path.c_str(), aside.c_str()) != 0)
    throw Exception("Cannot move the unusable file " + path + " aside: " + ErrnoText(errno));
}

void ForceDirectories(const std::string& dir) {
  std::string path = ExcludeTrailingPathDelimiter(dir);
  if (path.empty() || DirectoryExists(path)) return;
  // Parents come first: for a/b/c the calls go up until a folder exists or the path is empty.
  ForceDirectories(ExtractFilePath(path));
  // EEXIST is accepted because another process may have created the folder since the test.
  if (::mkdir(path.c_str(), kNewFolderMode) != 0 && errno != EEXIST)
    throw Exception("Cannot create folder " + path + ": " + ErrnoText(errno));
}

TFileLock::TFileLock(const std::string& lockPath)
    : FFd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kNewFileMode)) {
  if (FFd < 0) throw Exception("Cannot open lock file " + lockPath + ": " + ErrnoText(errno));
  while (flock(FFd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int error = errno;
    ::close(FFd);
    // The destructor does not run when a constructor throws, hence the close by hand above.
    throw Exception("Cannot lock " + lockPath + ": " + ErrnoText(error));
  }
}

// Closing drops the lock; the lock file itself stays.
TFileLock::~TFileLock() { ::close(FFd); }

}  // namespace rtl
