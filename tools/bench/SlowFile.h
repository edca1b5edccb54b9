// A file that arrives slowly: a FIFO in a folder that a feeder thread fills with the bytes of a
// real clip, one small block at a time, as from a slow share. An open of it stays blocked in
// reading (the MP4 index lies at the end), which is what the stop measurements need. The feeder
// ends when the reader goes away, when Stop is called, or at the end of the clip. Created and
// stopped by kvx-bench's main thread; the feeder runs on its own thread.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class TSlowFile {
 public:
  TSlowFile() = default;
  ~TSlowFile();  // Stop
  TSlowFile(const TSlowFile&) = delete;
  TSlowFile& operator=(const TSlowFile&) = delete;

  // Makes the FIFO path and starts feeding it from source. False with the reason.
  bool Start(const std::string& path, const std::string& source, std::string* error);
  void Stop();
  const std::string& Path() const { return FPath; }

 private:
  void Feed();

  std::string FPath;
  std::string FSource;
  std::atomic<bool> FStop{false};
  std::thread FFeeder;
};
