// The host's logger: see HostLogger.h.
#include "host/HostLogger.h"

#include <cstdio>
#include <iterator>

#include "host/NamedValues.h"
#include "rtl/Exception.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

namespace {

constexpr const char* TIMESTAMP_PATTERN = "yyyy-mm-dd hh:nn:ss.zzz";

constexpr TNamedValue LEVEL_NAMES[] = {
    {LOG_LEVEL_FATAL, "FATAL"},
    {LOG_LEVEL_FAILURE, "FAILURE"},
    {LOG_LEVEL_WARNING, "WARNING"},
    {LOG_LEVEL_TRACE, "TRACE"},
    {LOG_LEVEL_DEBUG, "DEBUG"},
};

}  // namespace

std::string LogLevelName(int32_t level) {
  const char* name = NameOf(LEVEL_NAMES, level);
  return name ? name : rtl::Format("LEVEL %d", level);
}

THostLogger::THostLogger(int32_t consoleLevel) : consoleLevel_(consoleLevel) {}

void THostLogger::OpenFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  file_.close();
  file_.clear();
  // A log file that exists must be a regular file: opening a FIFO or device would block.
  const std::string kind = rtl::NotRegularFileReason(path);
  if (!kind.empty() && (rtl::FileExists(path) || rtl::DirectoryExists(path)))
    throw rtl::Exception(rtl::Format("Cannot open log file \"%s\": it %s", path.c_str(), kind.c_str()));
  file_.open(path, std::ios::app);
  if (!file_) throw rtl::Exception(rtl::Format("Cannot open log file \"%s\"", path.c_str()));
}

void THostLogger::Log(const std::string& message, int32_t level) {
  const std::string line = rtl::Format("%s [%s] %s\n",
                                       rtl::FormatDateTime(TIMESTAMP_PATTERN, rtl::Now()).c_str(),
                                       LogLevelName(level).c_str(),
                                       rtl::EscapeControlCharacters(message).c_str());
  std::lock_guard<std::mutex> guard(lock_);
  if (level <= consoleLevel_) std::fputs(line.c_str(), stderr);
  if (file_.is_open()) file_ << line << std::flush;
}
