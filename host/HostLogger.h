// The host's logger (ILogger), registered in the host's service registry: every line carries a
// timestamp and the level's name. Lines up to the console level go to stderr; with a log file,
// every line goes to the file as well. The host and the plug-ins call it from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

#include "rtl/Interfaces.h"
#include "contract/HostInterfaces.h"

// The levels this host knows besides the plug-in's (kLogLevelFailure, kLogLevelTrace and
// kLogLevelDebug).
constexpr int32_t kLogLevelFatal = 1;
constexpr int32_t kLogLevelWarning = 3;
constexpr int32_t kDefaultConsoleLevel = kLogLevelWarning;

// "FATAL", "FAILURE", "WARNING", "TRACE", "DEBUG", or "LEVEL <n>" for any other level.
std::string LogLevelName(int32_t level);

class THostLogger : public rtl::TInterfacedImpl<ILogger> {
 public:
  explicit THostLogger(int32_t consoleLevel = kDefaultConsoleLevel);

  // Appends to the file (created when missing); raises rtl::Exception when it cannot be opened.
  void OpenFile(const std::string& path);
  void SetConsoleLevel(int32_t level) { FConsoleLevel = level; }

  void Log(const std::string& message, int32_t level) override;

 private:
  std::mutex FLock;  // guards the file and keeps lines whole
  std::ofstream FFile;
  std::atomic<int32_t> FConsoleLevel;  // set from the main thread, read by every logging thread
  const bool FConsoleIsTerminal;       // stderr is a terminal
};
