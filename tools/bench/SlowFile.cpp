// The slowly arriving file; see SlowFile.h.
#include "tools/bench/SlowFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kBlockBytes = 2048;
constexpr auto kBlockInterval = std::chrono::milliseconds(10);

}  // namespace

TSlowFile::~TSlowFile() { Stop(); }

bool TSlowFile::Start(const std::string& path, const std::string& source, std::string* error) {
  Stop();
  signal(SIGPIPE, SIG_IGN);  // a reader that goes away ends the feeder through EPIPE
  unlink(path.c_str());
  if (mkfifo(path.c_str(), 0600) != 0) {
    *error = "cannot make the FIFO " + path + ": " + std::strerror(errno);
    return false;
  }
  FPath = path;
  FSource = source;
  FStop = false;
  FFeeder = std::thread([this] { Feed(); });
  return true;
}

void TSlowFile::Stop() {
  FStop = true;
  if (FFeeder.joinable()) FFeeder.join();
  if (!FPath.empty()) unlink(FPath.c_str());
  FPath.clear();
}

void TSlowFile::Feed() {
  const int source = open(FSource.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return;
  // Waits for the reader without blocking, so that Stop always ends the feeder.
  int fifo = -1;
  while (!FStop && (fifo = open(FPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Writes stay non-blocking (a block is below PIPE_BUF, so it goes whole or not at all): a
  // reader that stops reading without closing cannot hold the feeder.
  std::vector<char> block(kBlockBytes);
  ssize_t pending = 0;
  while (fifo >= 0 && !FStop) {
    if (pending == 0 && (pending = read(source, block.data(), block.size())) <= 0) break;
    const ssize_t written = write(fifo, block.data(), static_cast<size_t>(pending));
    if (written == pending)
      pending = 0;
    else if (written >= 0 || errno != EAGAIN)
      break;
    std::this_thread::sleep_for(kBlockInterval);
  }
  if (fifo >= 0) close(fifo);
  close(source);
}
