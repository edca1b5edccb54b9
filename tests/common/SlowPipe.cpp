// The slowly fed named pipe; see SlowPipe.h.
#include "tests/common/SlowPipe.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace kvxtest {

TSlowPipe::TSlowPipe(const std::string& path, const std::string& source, int bytesPerSecond,
                     long stallAfter)
    : FPath(path) {
  signal(SIGPIPE, SIG_IGN);  // a reader that goes away ends the feeder through EPIPE
  unlink(FPath.c_str());
  if (mkfifo(FPath.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + FPath);
  FFeeder = std::thread([this, source, bytesPerSecond, stallAfter] {
    std::ifstream in(source, std::ios::binary);
    // Opening for writing waits for the reader; poll so that Stop can end the wait.
    int fd = -1;
    while (!FStop && (fd = open(FPath.c_str(), O_WRONLY | O_NONBLOCK)) < 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (fd < 0) return;
    fcntl(fd, F_SETFL, 0);
    const long chunk = std::max(1, bytesPerSecond / 10);
    std::vector<char> buffer(chunk);
    long written = 0;
    while (!FStop) {
      const long room = stallAfter >= 0 ? std::min(chunk, stallAfter - written) : chunk;
      if (room > 0) {
        in.read(buffer.data(), room);
        if (in.gcount() <= 0 || write(fd, buffer.data(), in.gcount()) < 0) break;
        written += in.gcount();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    close(fd);
  });
}

TSlowPipe::~TSlowPipe() {
  FStop = true;
  // A reader that never came: open the read end ourselves so that the feeder's wait ends.
  const int fd = open(FPath.c_str(), O_RDONLY | O_NONBLOCK);
  FFeeder.join();
  if (fd >= 0) close(fd);
  unlink(FPath.c_str());
}

}  // namespace kvxtest
