// Positions kept per movie: see ResumeStore.h.
#include "host/ResumeStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

namespace {

constexpr const char* kHostFolder = "kinovex-host";
constexpr const char* kHomeStateFolder = "/.local/state";
constexpr const char* kEntryHead = "kinovex-host position 1\n";
constexpr const char* kEntrySuffix = ".position";
constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// FNV-1a over the path's bytes: the entry's name, whatever bytes the path has.
uint64_t PathHash(const std::string& path) {
  uint64_t hash = kFnvOffset;
  for (const char c : path) hash = (hash ^ static_cast<unsigned char>(c)) * kFnvPrime;
  return hash;
}

// The movie's size in bytes, -1 when it cannot be looked at.
int64_t FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

// Makes folder and its missing parents, each new one private to the user.
void MakeFolders(const std::string& folder) {
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      throw rtl::Exception(
          rtl::Format("cannot make the folder %s: %s", part.c_str(), std::strerror(errno)));
    if (slash == std::string::npos) return;
  }
}

// Writes all of text to descriptor fd; false with errno set when it cannot.
bool WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string ResumeFolder(const char* xdgStateHome, const char* home) {
  if (xdgStateHome && xdgStateHome[0] == '/')
    return rtl::IncludeTrailingPathDelimiter(xdgStateHome) + kHostFolder;
  if (home && home[0] == '/')
    return rtl::ExcludeTrailingPathDelimiter(home) + kHomeStateFolder + "/" + kHostFolder;
  return std::string();
}

std::string TResumeStore::EntryPath(const std::string& file) const {
  if (FFolder.empty()) return std::string();
  return rtl::IncludeTrailingPathDelimiter(FFolder) +
         rtl::Format("%016llx",
                     static_cast<unsigned long long>(PathHash(rtl::ExpandFileName(file)))) +
         kEntrySuffix;
}

// The entry: the head line, "position=US", "size=BYTES", then "path=" and the path to the end
// (a path may hold any byte but NUL, a line break included).
std::optional<int64_t> TResumeStore::Find(const std::string& file) const {
  if (FFolder.empty()) return std::nullopt;
  std::ifstream in(EntryPath(file), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  size_t at = 0;
  // The whole number after "<key>=" up to its line's end; nothing when the line is another.
  const auto number = [&](const std::string& key) -> std::optional<int64_t> {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos || text.compare(at, key.size() + 1, key + "=") != 0)
      return std::nullopt;
    const std::optional<int64_t> value =
        rtl::TryStrToInt64(text.substr(at + key.size() + 1, end - at - key.size() - 1));
    at = end + 1;
    return value;
  };
  const std::string head = kEntryHead;
  if (text.compare(0, head.size(), head) != 0) return std::nullopt;
  at = head.size();
  const std::optional<int64_t> position = number("position");
  const std::optional<int64_t> size = position ? number("size") : std::nullopt;
  const std::string pathKey = "path=";
  if (!size || text.compare(at, pathKey.size(), pathKey) != 0) return std::nullopt;
  const std::string path = text.substr(at + pathKey.size());
  if (path != rtl::ExpandFileName(file) || *size != FileSize(file) || *position <= 0)
    return std::nullopt;
  return position;
}

void TResumeStore::Keep(const std::string& file, int64_t position) const {
  if (FFolder.empty()) return;
  MakeFolders(rtl::ExcludeTrailingPathDelimiter(FFolder));
  const std::string entry = EntryPath(file);
  const std::string text =
      std::string(kEntryHead) +
      rtl::Format("position=%lld\nsize=%lld\npath=", static_cast<long long>(position),
                  static_cast<long long>(FileSize(file))) +
      rtl::ExpandFileName(file);
  // A temporary name of this process only: two hosts keeping the same movie each rename a whole
  // entry of their own.
  const std::string temporary = entry + rtl::Format(".%ld.tmp", static_cast<long>(getpid()));
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    throw rtl::Exception(
        rtl::Format("cannot write %s: %s", temporary.c_str(), std::strerror(errno)));
  const bool written = WriteAll(fd, text) && fsync(fd) == 0;
  const int writeError = errno;
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(temporary.c_str(), entry.c_str()) != 0) {
    const int error = !written ? writeError : errno;
    unlink(temporary.c_str());
    throw rtl::Exception(rtl::Format("cannot write %s: %s", entry.c_str(), std::strerror(error)));
  }
}

void TResumeStore::Forget(const std::string& file) const {
  if (!FFolder.empty()) unlink(EntryPath(file).c_str());
}
