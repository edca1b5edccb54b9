// An in-memory file for the fuzz targets whose code under test opens files by name: the bytes go
// into a memfd, and Path() names it through /proc/self/fd. One object per input, on one thread.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvxfuzz {

class TMemoryFile {
 public:
  TMemoryFile(const uint8_t* data, size_t size) : FHandle(memfd_create("kvx-fuzz", MFD_CLOEXEC)) {
    for (size_t done = 0; FHandle >= 0 && done < size;) {
      const ssize_t written = write(FHandle, data + done, size - done);
      if (written <= 0) break;
      done += static_cast<size_t>(written);
    }
  }
  ~TMemoryFile() {
    if (FHandle >= 0) close(FHandle);
  }
  TMemoryFile(const TMemoryFile&) = delete;
  TMemoryFile& operator=(const TMemoryFile&) = delete;

  std::string Path() const { return "/proc/self/fd/" + std::to_string(FHandle); }

 private:
  int FHandle;
};

}  // namespace kvxfuzz
