// The log bridge: line assembly of FFmpeg's messages, the logger component and the delivery of
// lines to OnLog and the log file.
//
// Three locks, always taken in this order: CallbackLock serialises FFmpegLogCallback (the
// per-thread pending text and the repeat state); LogLock guards the logger's outputs (OnLog,
// LogFile, LogToFile, the open file) and hands out delivery turns; the turn queue's own mutex
// is a leaf. A line is posted under LogLock (a copy of the event with its handler and a turn
// number) and delivered after every lock has been left, in turn order: a line that waits for the
// main thread holds no lock that the main thread could need. The main thread, while it waits
// for its own turn, keeps running the queued main-thread methods, so a worker's line that waits
// for it is delivered first. A line logged while its thread waits for or runs a delivery (an
// OnLog handler that logs) is delivered at once, out of turn.
#include "ffruntime/FFLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "ffruntime/AVUtilBinding.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"
#include "rtl/SyncObjs.h"
#include "rtl/Thread.h"

namespace {

constexpr int kInitialAVLogLevel = AV_LOG_INFO;
constexpr uint32_t kSkipRepeatedFlag = AV_LOG_SKIP_REPEATED;
constexpr int kAVLevelStep = AV_LOG_PANIC - AV_LOG_QUIET;  // FFmpeg levels are 8 apart
constexpr int kAVLevelMask = 0xff;  // FFmpeg may pass colour bits above the level
constexpr size_t kLineBufferSize = 2048;
constexpr int kMainThreadWaitSliceMs = 5;
constexpr mode_t kLogFileMode = 0644;
constexpr const char* kOneInstanceMessage = "Allow creating only one instance of TFFLogger.";
constexpr const char* kRepeatedFormat = "%s (repeated %d times)";
constexpr const char* kObjectPrefixFormat = "[%s @ %p] ";
constexpr const char* kFileTimePattern = "hh:nn:ss zzz";
constexpr const char* kLevelNames[] = {"Quiet",   "Panic", "Fatal",   "Error",
                                       "Warning", "Info",  "Verbose", "Debug"};

struct TLogEventRec {
  TFFBaseComponent* Sender;
  uint32_t ThreadID;
  TLogLevel Level;
  std::string Message;
};

// Hands out delivery turns in posting order and lets each poster wait for its own.
class TDeliveryTurns {
 public:
  uint64_t Take() {
    rtl::TLockGuard lock(FLock);
    return FNext++;
  }
  // On the main thread the wait keeps running queued main-thread calls, in slices.
  void Wait(uint64_t ticket) {
    rtl::TLockGuard lock(FLock);
    const bool main = rtl::IsMainThread();
    while (FServing != ticket) {
      if (!main) {
        lock.Wait(FChanged);
        continue;
      }
      lock.Unlock();
      rtl::CheckSynchronize(0);
      lock.Lock();
      if (FServing != ticket)
        lock.WaitFor(FChanged, std::chrono::milliseconds(kMainThreadWaitSliceMs));
    }
  }
  void End() {
    {
      rtl::TLockGuard lock(FLock);
      ++FServing;
    }
    FChanged.notify_all();
  }

 private:
  rtl::TLock FLock;
  std::condition_variable FChanged;  // notified when FServing moves on
  uint64_t FNext KVX_GUARDED_BY(FLock) = 0;
  uint64_t FServing KVX_GUARDED_BY(FLock) = 0;
};

// Process-wide state of the bridge; created on first use and destroyed with the module (the
// loader uninstalls the callback before it unloads FFmpeg, so no FFmpeg thread can reach it then).
struct TLogState {
  rtl::TCriticalSection CallbackLock;
  rtl::TCriticalSection LogLock;
  // Written under LogLock; read without it (FFLogger's fast path).
  std::atomic<TFFLogger*> Instance{nullptr};
  std::string LogFile KVX_GUARDED_BY(LogLock);
  bool LogToFile KVX_GUARDED_BY(LogLock) = false;
  int LogStream KVX_GUARDED_BY(LogLock) = -1;
  // Written by ApplyLevel / ApplyFlags; read by FFmpegLogCallback on any thread.
  std::atomic<int> AVLogLevel{kInitialAVLogLevel};
  std::atomic<uint32_t> AVLogFlags{kSkipRepeatedFlag};
  std::string LastLine KVX_GUARDED_BY(CallbackLock);
  int RepeatCount KVX_GUARDED_BY(CallbackLock) = 0;
  // Text after a thread's last line feed.
  std::unordered_map<uint32_t, std::string> ThreadLines KVX_GUARDED_BY(CallbackLock);
  TDeliveryTurns Turns;
};

TLogState& State() {
  static TLogState state;
  return state;
}

// Greater than zero while this thread waits for or runs a delivery.
thread_local int gDeliveryDepth = 0;
// The latest error-level message FFmpeg logged on this thread (kept also when the logger is
// silent): the reason behind a failed call, which its error code alone does not tell.
thread_local std::string tLastFFmpegError;

void RememberFFmpegError(int level, const char* format, va_list args) {
  char text[512];
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(text, sizeof(text), format, copy);
  va_end(copy);
  if (length <= 0) return;
  std::string message(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  if (!message.empty() && level <= AV_LOG_ERROR) tLastFFmpegError = message;
}

class TDeliveryScope {
 public:
  TDeliveryScope() { ++gDeliveryDepth; }
  ~TDeliveryScope() { --gDeliveryDepth; }
  TDeliveryScope(const TDeliveryScope&) = delete;
  TDeliveryScope& operator=(const TDeliveryScope&) = delete;
};

// A line posted for delivery: a copy of the event and of the outputs it goes to. A line that
// holds a turn and is dropped undelivered still takes and ends its turn, so later lines move on.
class TPostedLine {
 public:
  TPostedLine(TLogEventRec event, TLogEvent handler, bool inMainThread, bool toFile)
      : FEvent(std::move(event)),
        FHandler(std::move(handler)),
        FInMainThread(inMainThread),
        FToFile(toFile) {
    if (gDeliveryDepth == 0) {
      FTicket = State().Turns.Take();
      FHoldsTurn = true;
    }
  }
  TPostedLine(TPostedLine&& other) noexcept
      : FEvent(std::move(other.FEvent)),
        FHandler(std::move(other.FHandler)),
        FInMainThread(other.FInMainThread),
        FToFile(other.FToFile),
        FTicket(other.FTicket),
        FHoldsTurn(std::exchange(other.FHoldsTurn, false)) {}
  TPostedLine(const TPostedLine&) = delete;
  TPostedLine& operator=(const TPostedLine&) = delete;
  TPostedLine& operator=(TPostedLine&&) = delete;
  ~TPostedLine() {
    if (FHoldsTurn) RunTurn(false);
  }

  // Delivers the line in its turn; an exception of OnLog or the file write passes on.
  void Deliver() {
    if (!FHoldsTurn) {
      Output();
      return;
    }
    FHoldsTurn = false;
    RunTurn(true);
  }

 private:
  void RunTurn(bool output) {
    TDeliveryScope scope;
    TDeliveryTurns& turns = State().Turns;
    turns.Wait(FTicket);
    try {
      if (output) Output();
    } catch (...) {
      turns.End();
      throw;
    }
    turns.End();
  }
  void Output();

  TLogEventRec FEvent;
  TLogEvent FHandler;
  bool FInMainThread;
  bool FToFile;
  uint64_t FTicket = 0;
  bool FHoldsTurn = false;
};

[[noreturn]] void RaiseFileError(const std::string& name, const char* reason) {
  throw rtl::Exception(rtl::Format("Cannot open file \"%s\". %s", name.c_str(), reason));
}

// Opens the log file for appending (created when missing), others denied writing.
void OpenLogStream(TLogState& state) KVX_REQUIRES(state.LogLock) {
  int fd = open(state.LogFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kLogFileMode);
  if (fd < 0) RaiseFileError(state.LogFile, strerror(errno));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int code = errno;
    close(fd);
    RaiseFileError(state.LogFile,
                   code == EWOULDBLOCK ? "The file is in use by another process." : strerror(code));
  }
  state.LogStream = fd;
}

void CloseLogStream(TLogState& state) KVX_REQUIRES(state.LogLock) {
  if (state.LogStream < 0) return;
  close(state.LogStream);
  state.LogStream = -1;
}

void WriteToFile(const TLogEventRec& event) {
  TLogState& state = State();
  rtl::TCriticalSectionLock lock(state.LogLock);
  if (!state.LogToFile || state.LogFile.empty()) return;
  if (state.LogStream < 0) OpenLogStream(state);
  std::string line =
      rtl::Format("%s [%.8X] %s: %s\r\n", rtl::FormatDateTime(kFileTimePattern, rtl::Now()).c_str(),
                  event.ThreadID, LogLevelName(event.Level), event.Message.c_str());
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t written = write(state.LogStream, p, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw rtl::EOSError(errno);
    }
    p += written;
    left -= static_cast<size_t>(written);
  }
}

void TPostedLine::Output() {
  if (FHandler) {
    auto call = [this] {
      TDeliveryScope scope;
      FHandler(FEvent.Sender, FEvent.ThreadID, FEvent.Level, FEvent.Message);
    };
    if (FInMainThread)
      rtl::Synchronize(call);
    else
      call();
  }
  if (FToFile) WriteToFile(FEvent);
}

// The text without leading and trailing blanks and control characters.
std::string TrimLine(const std::string& s) {
  auto keep = [](char c) { return static_cast<unsigned char>(c) > ' '; };
  auto first = std::find_if(s.begin(), s.end(), keep);
  auto last = std::find_if(s.rbegin(), s.rend(), keep).base();
  return first < last ? std::string(first, last) : std::string();
}

const AVClass* ClassOf(const void* object) {
  return object ? *static_cast<const AVClass* const*>(object) : nullptr;
}

std::string ItemPrefix(void* object) {
  const AVClass* avc = ClassOf(object);
  const char* name = avc->item_name ? avc->item_name(object) : avc->class_name;
  return rtl::Format(kObjectPrefixFormat, name ? name : "", object);
}

// "[parent @ address] [object @ address] " for an FFmpeg object, empty for none.
std::string ObjectPrefix(void* object) {
  const AVClass* avc = ClassOf(object);
  if (!avc) return {};
  std::string prefix;
  if (avc->parent_log_context_offset) {
    void* parent =
        *reinterpret_cast<void**>(static_cast<uint8_t*>(object) + avc->parent_log_context_offset);
    if (ClassOf(parent)) prefix = ItemPrefix(parent);
  }
  return prefix + ItemPrefix(object);
}

// FFmpeg's message text, whole however long it is, up to its terminating zero: a zero that
// the arguments put into the text ends it, as in a C string.
std::string FormatAVMessage(const char* format, va_list args) {
  char buffer[kLineBufferSize];
  va_list copy;
  va_copy(copy, args);
  int needed = vsnprintf(buffer, sizeof buffer, format, copy);
  va_end(copy);
  if (needed < 0) return {};
  if (static_cast<size_t>(needed) < sizeof buffer) return std::string(buffer);
  std::string text(static_cast<size_t>(needed) + 1, '\0');
  va_copy(copy, args);
  vsnprintf(text.data(), text.size(), format, copy);
  va_end(copy);
  text.resize(strlen(text.c_str()));
  return text;
}

// Control characters in a line (a file name with a line feed) are escaped: one event, one line.
TLogEventRec MakeEvent(TFFBaseComponent* sender, uint32_t threadID, TLogLevel level,
                       const std::string& text) {
  return TLogEventRec{sender, threadID, level, rtl::EscapeControlCharacters(text)};
}

// Posts a line of the logger to its outputs (under LogLock); the caller delivers it.
TPostedLine Post(TFFLogger* logger, TLogEventRec event) {
  TLogState& state = State();
  rtl::TCriticalSectionLock lock(state.LogLock);
  return TPostedLine(std::move(event), logger->OnLog(), logger->TriggerEventInMainThread(),
                     state.LogToFile && !state.LogFile.empty());
}

// One finished FFmpeg line, posted into lines for delivery after CallbackLock is left.
void PostAVLine(TFFLogger* logger, uint32_t threadID, int avLevel, std::string text,
                std::vector<TPostedLine>& lines) {
  if (logger->Silent()) return;
  lines.push_back(Post(logger, MakeEvent(logger, threadID, FromAVLevel(avLevel), std::move(text))));
}

// Steps of FFmpegLogCallback under CallbackLock: prefix, repeat suppression, line assembly.
void AssembleLines(TLogState& state, TFFLogger* logger, void* avcl, int level, const char* format,
                   va_list args, std::vector<TPostedLine>& lines) KVX_REQUIRES(state.CallbackLock) {
  uint32_t threadID = LogThreadID();
  std::string& pending = state.ThreadLines[threadID];
  std::string msg = pending.empty() ? ObjectPrefix(avcl) : std::string();
  msg += FormatAVMessage(format, args);

  bool skipRepeated = (state.AVLogFlags & kSkipRepeatedFlag) != 0;
  if (skipRepeated && !msg.empty() && msg.back() == '\n' && msg == state.LastLine) {
    state.RepeatCount += 1;
    return;
  }
  if (state.RepeatCount > 2)
    PostAVLine(logger, threadID, level,
               rtl::Format(kRepeatedFormat, TrimLine(state.LastLine).c_str(), state.RepeatCount),
               lines);
  else if (state.RepeatCount == 2)
    PostAVLine(logger, threadID, level, TrimLine(state.LastLine), lines);
  state.RepeatCount = 0;
  if (skipRepeated) state.LastLine = msg;

  pending += msg;
  for (size_t feed = pending.find('\n'); feed != std::string::npos; feed = pending.find('\n')) {
    std::string line = pending.substr(0, feed);
    pending.erase(0, feed + 1);
    PostAVLine(logger, threadID, level, std::move(line), lines);
  }
}

}  // namespace

int ToAVLevel(TLogLevel level) { return (static_cast<int>(level) - 1) * kAVLevelStep; }

TLogLevel FromAVLevel(int avLevel) {
  int ordinal =
      std::clamp(avLevel / kAVLevelStep + 1, static_cast<int>(llQuiet), static_cast<int>(llDebug));
  return static_cast<TLogLevel>(ordinal);
}

const char* LogLevelName(TLogLevel level) {
  return level <= llDebug ? kLevelNames[level] : "Unknown";
}

uint32_t LogThreadID() { return static_cast<uint32_t>(rtl::CurrentThreadID()); }

TFFLogger::TFFLogger(TFFBaseComponent* owner) : TFFBaseComponent(owner) {
  TLogState& state = State();
  rtl::TCriticalSectionLock callbackLock(state.CallbackLock);
  rtl::TCriticalSectionLock lock(state.LogLock);
  TFFLogger* existing = state.Instance;
  if (existing && existing->FAutoCreated) delete existing;
  KVX_ASSERT(state.Instance == nullptr, kOneInstanceMessage);
  FTriggerEventInMainThread = true;
  FLogFlags = state.AVLogFlags.load();
  FLogLevel = FromAVLevel(state.AVLogLevel);
  state.Instance = this;
}

TFFLogger::~TFFLogger() {
  TLogState& state = State();
  rtl::TCriticalSectionLock lock(state.LogLock);
  if (state.Instance == this) state.Instance = nullptr;
  CloseLogStream(state);
}

// Every caller holds LogLock, which the member's declaration cannot name (the state is this
// file's own).
void TFFLogger::UpdateSilent() KVX_NO_THREAD_SAFETY_ANALYSIS {
  TLogState& state = State();
  FSilent = !(FActive && (FOnLog || (state.LogToFile && !state.LogFile.empty())));
}

void TFFLogger::SetActive(bool value) {
  rtl::TCriticalSectionLock lock(State().LogLock);
  FActive = value;
  UpdateSilent();
}

void TFFLogger::SetLogLevel(TLogLevel value) {
  FLogLevel = value;
  ApplyLevel();
}

std::string TFFLogger::LogFile() const {
  rtl::TCriticalSectionLock lock(State().LogLock);
  return State().LogFile;
}

void TFFLogger::SetLogFile(const std::string& value) {
  TLogState& state = State();
  rtl::TCriticalSectionLock lock(state.LogLock);
  state.LogFile = value;
  CloseLogStream(state);
  UpdateSilent();
}

bool TFFLogger::LogToFile() const {
  rtl::TCriticalSectionLock lock(State().LogLock);
  return State().LogToFile;
}

void TFFLogger::SetLogToFile(bool value) {
  TLogState& state = State();
  rtl::TCriticalSectionLock lock(state.LogLock);
  state.LogToFile = value;
  CloseLogStream(state);
  UpdateSilent();
}

TLogEvent TFFLogger::OnLog() const {
  rtl::TCriticalSectionLock lock(State().LogLock);
  return FOnLog;
}

void TFFLogger::SetOnLog(TLogEvent handler) {
  rtl::TCriticalSectionLock lock(State().LogLock);
  FOnLog = std::move(handler);
  UpdateSilent();
}

void TFFLogger::InstallCallback() {
  KVX_ASSERT(ff::av_log_set_callback && ff::av_log_set_level,
             "av_log_set_callback and av_log_set_level are not bound");
  ff::av_log_set_callback(FFmpegLogCallback);
  ApplyFlags();
  ApplyLevel();
}

void TFFLogger::UninstallCallback() {
  if (ff::av_log_set_callback && ff::av_log_default_callback)
    ff::av_log_set_callback(ff::av_log_default_callback);
}

void TFFLogger::ApplyFlags() {
  State().AVLogFlags = FLogFlags.load();
  if (ff::av_log_set_flags) ff::av_log_set_flags(static_cast<int>(FLogFlags));
}

void TFFLogger::ApplyLevel() {
  if (!ff::av_log_set_level) return;
  State().AVLogLevel = ToAVLevel(FLogLevel);
  ff::av_log_set_level(State().AVLogLevel);
}

void TFFLogger::LogMessage(TFFBaseComponent* sender, TLogLevel level, const std::string& text) {
  if (FSilent || level > FLogLevel) return;
  Post(this, MakeEvent(sender, LogThreadID(), level, text)).Deliver();
}

void TFFLogger::LogFormat(TFFBaseComponent* sender, TLogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    LogFormatV(sender, level, format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
}

void TFFLogger::LogFormatV(TFFBaseComponent* sender, TLogLevel level, const char* format,
                           va_list args) {
  if (FSilent || level > FLogLevel) return;
  LogMessage(sender, level, rtl::FormatV(format, args));
}

void TFFLogger::LogLine(uint32_t threadID, int avLevel, const std::string& text) {
  if (FSilent) return;
  Post(this, MakeEvent(this, threadID, FromAVLevel(avLevel), text)).Deliver();
}

TFFLogger* FFLogger() {
  TLogState& state = State();
  if (TFFLogger* logger = state.Instance) return logger;
  rtl::TCriticalSectionLock callbackLock(state.CallbackLock);
  rtl::TCriticalSectionLock lock(state.LogLock);
  if (!state.Instance) (new TFFLogger(nullptr))->MakeAutoCreated();
  return state.Instance;
}

extern "C" void FFmpegLogCallback(void* avcl, int level, const char* format, va_list args) {
  if (level >= 0) level &= kAVLevelMask;
  TLogState& state = State();
  if (level > state.AVLogLevel) return;
  try {
    if (level <= AV_LOG_ERROR && format) RememberFFmpegError(level, format, args);
    std::vector<TPostedLine> lines;
    {
      rtl::TCriticalSectionLock lock(state.CallbackLock);
      TFFLogger* logger = FFLogger();
      if (logger->Silent()) return;
      AssembleLines(state, logger, avcl, level, format, args, lines);
    }
    for (TPostedLine& line : lines) {
      try {
        line.Deliver();
      } catch (...) {
        // FFmpeg's thread has nobody to report a failing output to; the next line goes on.
      }
    }
  } catch (...) {
    // Never let an exception unwind through FFmpeg's C frames.
  }
}

std::string TakeLastFFmpegError() {
  std::string text;
  text.swap(tLastFFmpegError);
  return text;
}

void InitializeFFLog() { State(); }

void FinalizeFFLog() {
  TLogState& state = State();
  rtl::TCriticalSectionLock callbackLock(state.CallbackLock);
  rtl::TCriticalSectionLock lock(state.LogLock);
  state.ThreadLines.clear();
  TFFLogger* logger = state.Instance;
  if (logger && logger->AutoCreated()) delete logger;
  CloseLogStream(state);
  state.LastLine.clear();
  state.RepeatCount = 0;
  state.LogFile.clear();
}
