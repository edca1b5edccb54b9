// The run-time library's exception classes; their key functions live here so that librtl
// holds the one typeinfo of each.
#include "rtl/Exception.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace rtl {

// Composes the whole message in the constructors and hands it down to the base class, so that
// what() only has to return stored text.
Exception::Exception(std::string message) : FMessage(std::move(message)) {}
Exception::~Exception() = default;

EIntfCastError::EIntfCastError() : Exception("Interface not supported") {}
EIntfCastError::~EIntfCastError() = default;

static std::string AssertionText(const std::string& text, const char* file, int line) {
  return (text.empty() ? std::string("Assertion failed") : text) + " (" + file + ", line " +
         std::to_string(line) + ")";
}

EAssertionFailed::EAssertionFailed(const std::string& text, const char* file, int line)
    : Exception(AssertionText(text, file, line)) {}
EAssertionFailed::~EAssertionFailed() = default;

EOSError::EOSError(int errorCode) : EOSError(errorCode, std::strerror(errorCode)) {}
EOSError::EOSError(int errorCode, const std::string& message)
    : Exception("System Error.  Code: " + std::to_string(errorCode) + ".\n" + message),
      FErrorCode(errorCode) {}
EOSError::~EOSError() = default;

// Call this directly after the failing system call, since another library call in between can
// overwrite errno.
void RaiseLastOSError() { throw EOSError(errno); }

}  // namespace rtl
