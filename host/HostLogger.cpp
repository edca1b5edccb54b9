// The host's logger: see HostLogger.h.
#include "host/HostLogger.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "host/NamedValues.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

namespace {

constexpr const char* kTimestampPattern = "yyyy-mm-dd hh:nn:ss.zzz";
const std::string kClearRow = "\r\033[K";

constexpr TNamedValue kLevelNames[] = {
    {kLogLevelFatal, "FATAL"}, {kLogLevelFailure, "FAILURE"}, {kLogLevelWarning, "WARNING"},
    {kLogLevelTrace, "TRACE"}, {kLogLevelDebug, "DEBUG"},
};

}  // namespace

std::string LogLevelName(int32_t level) {
  const char* name = NameOf(kLevelNames, level);
  return name ? name : rtl::Format("LEVEL %d", level);
}

THostLogger::THostLogger(int32_t consoleLevel)
    : FConsoleLevel(consoleLevel), FConsoleIsTerminal(isatty(STDERR_FILENO) != 0) {}

void THostLogger::OpenFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(FLock);
  FFile.close();
  FFile.clear();
  // A log file that exists must be a regular file: opening a FIFO or device would block.
  const std::string kind = rtl::NotRegularFileReason(path);
  if (!kind.empty() && (rtl::FileExists(path) || rtl::DirectoryExists(path)))
    throw rtl::Exception(
        rtl::Format("Cannot open log file \"%s\": it %s", path.c_str(), kind.c_str()));
  errno = 0;
  FFile.open(path, std::ios::app);
  if (FFile) return;
  const int error = errno;
  const std::string folder = rtl::ExtractFilePath(path);
  if (!folder.empty() && !rtl::DirectoryExists(folder))
    throw rtl::Exception(
        rtl::Format("Cannot open log file \"%s\": its folder \"%s\" does not exist (create it, "
                    "or name a file in a folder that does)",
                    path.c_str(), rtl::ExcludeTrailingPathDelimiter(folder).c_str()));
  throw rtl::Exception(rtl::Format("Cannot open log file \"%s\": %s", path.c_str(),
                                   error ? std::strerror(error) : "the file cannot be written"));
}

void THostLogger::Log(const std::string& message, int32_t level) {
  const std::string line =
      rtl::Format("%s [%s] %s\n", rtl::FormatDateTime(kTimestampPattern, rtl::Now()).c_str(),
                  LogLevelName(level).c_str(), rtl::EscapeControlCharacters(message).c_str());
  std::lock_guard<std::mutex> guard(FLock);
  // On a terminal the line first clears the row it starts in: the play command's status line may
  // stand there, and would otherwise be left as the start of a half line (it is drawn again below).
  if (level <= FConsoleLevel)
    std::fputs(((FConsoleIsTerminal ? kClearRow : "") + line).c_str(), stderr);
  if (FFile.is_open()) FFile << line << std::flush;
}
