// The FFmpeg log bridge: one stream of log lines for the whole process.
//
// FFmpeg's own messages arrive through FFmpegLogCallback (installed by the loader with
// InstallCallback each time libavutil has been loaded) on whichever thread logs; they are cut
// into whole lines per thread, prefixed with the name of the FFmpeg object that wrote them and
// stripped of immediate repetitions. The runtime layer and the player log their own lines with
// LogMessage / LogFormat, passing themselves (or nullptr) as sender. Every line goes to two
// optional outputs: the OnLog event (run on the main thread unless TriggerEventInMainThread is
// false) and an appended text log file. The single logger is reached through FFLogger(), which
// creates a silent one on first use.
//
// Any thread may log. Lines are handed to the outputs one at a time, in the order they were
// made, and no lock of the bridge is held while a line waits for the main thread, so the main
// thread may log (or call FFmpeg) while a worker's line is waiting for it.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>

#include "ffruntime/FFBaseComponent.h"

enum TLogLevel : uint8_t {
  llQuiet,
  llPanic,
  llFatal,
  llError,
  llWarning,
  llInfo,
  llVerbose,
  llDebug
};

// FFmpeg's numeric level of a TLogLevel: (ordinal - 1) * 8, so llQuiet is -8 and llDebug 48.
int ToAVLevel(TLogLevel level);
// The TLogLevel of an FFmpeg level: (level / 8 truncated toward zero) + 1, clamped to the range.
TLogLevel FromAVLevel(int avLevel);
// The level's name in the log file ("Quiet" ... "Debug").
const char* LogLevelName(TLogLevel level);

// OnLog handler: the sender (the logger itself for FFmpeg's lines), the id of the thread the
// line came from, its level and its text (without line feed).
using TLogEvent = std::function<void(TFFBaseComponent* sender, uint32_t threadID, TLogLevel level,
                                     const std::string& message)>;

class TFFLogger : public TFFBaseComponent {
 public:
  // Creating a second logger replaces an auto-created one; beside a user-created one it raises
  // rtl::EAssertionFailed "Allow creating only one instance of TFFLogger.".
  explicit TFFLogger(TFFBaseComponent* owner = nullptr);
  ~TFFLogger() override;

  // Properties. Active, LogFile, LogToFile and OnLog recompute Silent; LogFile and LogToFile are
  // process-wide and close the open log file when they change. Setters may run on any thread.
  bool Active() const { return FActive; }
  void SetActive(bool value);
  TLogLevel LogLevel() const { return FLogLevel; }
  void SetLogLevel(TLogLevel value);  // also applies the level to FFmpeg when it is loaded
  std::string LogFile() const;
  void SetLogFile(const std::string& value);
  bool LogToFile() const;
  void SetLogToFile(bool value);
  bool TriggerEventInMainThread() const { return FTriggerEventInMainThread; }
  void SetTriggerEventInMainThread(bool value) { FTriggerEventInMainThread = value; }
  TLogEvent OnLog() const;
  void SetOnLog(TLogEvent handler);

  bool AutoCreated() const { return FAutoCreated; }
  // True while no output would receive a line; every line is then dropped at once.
  bool Silent() const { return FSilent; }
  // FFmpeg's log flags (bit 1: skip repeated lines), copied from FFmpeg's current flags at
  // creation; ApplyFlags hands them to FFmpeg and to the repeat suppression.
  uint32_t LogFlags() const { return FLogFlags; }
  void SetLogFlags(uint32_t value) { FLogFlags = value; }

  // Installs FFmpegLogCallback and applies the flags and the level. libavutil must be bound
  // (av_log_set_callback and av_log_set_level); called by the loader after each load.
  void InstallCallback();
  // Gives FFmpeg back its default callback; call it before libavutil is unbound.
  void UninstallCallback();
  void ApplyFlags();
  void ApplyLevel();

  // The program's own log lines. Dropped when Silent or when level is above LogLevel. An
  // exception raised by OnLog or by the file write passes to the caller.
  void LogMessage(TFFBaseComponent* sender, TLogLevel level, const std::string& text);
  void LogFormat(TFFBaseComponent* sender, TLogLevel level, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  void LogFormatV(TFFBaseComponent* sender, TLogLevel level, const char* format, va_list args)
      __attribute__((format(printf, 4, 0)));
  // One finished FFmpeg line from the given thread at an FFmpeg level (not filtered by LogLevel).
  void LogLine(uint32_t threadID, int avLevel, const std::string& text);

 private:
  void UpdateSilent();
  void MakeAutoCreated() { FAutoCreated = true; }
  friend TFFLogger* FFLogger();

  // Set on creation (main thread); FAutoCreated only by FFLogger.
  bool FAutoCreated = false;
  // Written by the setters under the log lock; read without it by every logging thread.
  std::atomic<bool> FActive{true};
  std::atomic<bool> FSilent{true};
  std::atomic<TLogLevel> FLogLevel{llInfo};
  std::atomic<bool> FTriggerEventInMainThread{true};
  std::atomic<uint32_t> FLogFlags{0};
  // Guarded by the log lock; copied with each line before it is delivered.
  TLogEvent FOnLog;
};

// The single logger; created (silent, AutoCreated) on first use. Any thread.
TFFLogger* FFLogger();

// FFmpeg's log callback (see av_log_set_callback). Any thread; never throws.
extern "C" void FFmpegLogCallback(void* avcl, int level, const char* format, va_list args);

// The latest error-level message FFmpeg logged on the calling thread (without its line feed;
// empty when none since the last take), which is forgotten. Kept whether or not the logger is
// silent. Any thread.
std::string TakeLastFFmpegError();

// The id a log line carries for the calling thread (the kernel's thread id).
uint32_t LogThreadID();

// Unit start and shutdown (see the module object): shutdown frees an auto-created logger,
// closes the log file and forgets the pending lines and the repeat state.
void InitializeFFLog();
void FinalizeFFLog();
