// A named pipe fed by a thread with a file, a tenth of bytesPerSecond every 100 ms, as a slow
// network source or a camera's live stream delivers. With stallAfter >= 0 the feeder stops
// writing after that many bytes but keeps the pipe open, as a writer that hangs does. The
// destructor ends the feeding and removes the pipe. Tests name it as Name() (a pipe named on
// purpose; the same FIFO named as a file is refused by the player).
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace kvxtest {

class TSlowPipe {
 public:
  TSlowPipe(const std::string& path, const std::string& source, int bytesPerSecond,
            long stallAfter = -1);
  ~TSlowPipe();
  TSlowPipe(const TSlowPipe&) = delete;
  TSlowPipe& operator=(const TSlowPipe&) = delete;
  const std::string& Path() const { return FPath; }
  std::string Name() const { return "pipe:" + FPath; }

 private:
  std::string FPath;
  std::thread FFeeder;
  std::atomic<bool> FStop{false};
};

}  // namespace kvxtest
