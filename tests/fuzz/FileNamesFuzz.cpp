// Fuzz target: file names for FFmpeg and the unicode URLs. The input is a name in UTF-8 (any
// bytes). Conversion, the way back, the URL tests and the local-file check must not fail but
// by refusing a name that does not fit; a name made into a unicode URL must come back whole.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ffruntime/FFLoad.h"
#include "ffruntime/FFLog.h"
#include "ffruntime/UnicodeProtocol.h"
#include "rtl/Exception.h"
#include "rtl/SysUtils.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeFFLog();
  InitializeFFLoad();
  FFLoader()->LoadSet(PlayerLibraries);  // libavformat makes the unicode protocol available
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text(bytes.c_str());  // as a C name: up to the first zero
  const std::wstring name = rtl::Utf8ToWide(text);
  try {
    const std::string url = FileNameToURL(name);
    const std::wstring back = URLToFileName(url.c_str());
    // A name made into a unicode URL comes back whole (UTF-8 that decodes to itself only).
    if (url == kUnicodeURLPrefix + text && rtl::WideToUtf8(name) == text && back != name)
      std::abort();
  } catch (const rtl::Exception&) {
    // a name whose converted form does not fit is refused: that is the expected failure
  }
  NeedsUnicode(name);
  GuessImageCodec(text.c_str());
  DecodeUnicodeURL(text.c_str());
  URLToFileName(text.c_str());
  LocalFileURL(text);
  return 0;
}
