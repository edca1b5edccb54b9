// Fuzz target: the log bridge's line assembly. The input is cut at 0xFF bytes into pieces that
// arrive as FFmpeg messages (possibly parts of lines) and as the program's own lines; every line
// that leaves the bridge is one line: no line feed or carriage return in it.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "ffruntime/FFLog.h"

namespace {

TFFLogger* gLogger = nullptr;

void FFmpegMessage(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FFmpegLogCallback(nullptr, level, format, args);
  va_end(args);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeFFLog();
  gLogger = new TFFLogger(nullptr);
  gLogger->SetTriggerEventInMainThread(false);
  gLogger->SetLogLevel(llDebug);
  gLogger->SetOnLog([](TFFBaseComponent*, uint32_t, TLogLevel, const std::string& message) {
    if (message.find_first_of("\r\n") != std::string::npos) std::abort();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  for (int piece = 0; start <= input.size(); ++piece) {
    const size_t end = std::min(input.find('\xFF', start), input.size());
    const std::string text = input.substr(start, end - start);
    if (piece % 3 == 2)
      gLogger->LogMessage(nullptr, llWarning, text);
    else
      FFmpegMessage(piece % 2 ? AV_LOG_WARNING : AV_LOG_INFO, "%s", text.c_str());
    start = end + 1;
  }
  FFmpegMessage(AV_LOG_INFO, "\n");  // ends a line left open
  return 0;
}
