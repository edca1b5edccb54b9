// The run-time library's exceptions. Defined once in librtl so that host and plug-in share one
// type identity: an exception raised in the plug-in is caught by its type in the host.
#pragma once

#include <exception>
#include <string>

namespace rtl {

// General exception (Exception): carries the message text.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message);
  ~Exception() override;
  const std::string& Message() const { return FMessage; }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

// Interface cast error: an "as" cast to an interface that the object does not implement.
// Message: "Interface not supported".
class EIntfCastError : public Exception {
 public:
  EIntfCastError();
  ~EIntfCastError() override;
};

// Assertion failure: "<text> (<file>, line <n>)".
class EAssertionFailed : public Exception {
 public:
  EAssertionFailed(const std::string& text, const char* file, int line);
  ~EAssertionFailed() override;
};

// Operating-system error: "System Error.  Code: <n>.\n<system message>".
class EOSError : public Exception {
 public:
  explicit EOSError(int errorCode);
  EOSError(int errorCode, const std::string& message);
  ~EOSError() override;
  int ErrorCode() const { return FErrorCode; }

 private:
  int FErrorCode;
};

// Raises EOSError for errno.
[[noreturn]] void RaiseLastOSError();

}  // namespace rtl

// Assert(cond, text): raises EAssertionFailed when cond is false (never compiled out).
#define KVX_ASSERT(cond, text)                                              \
  do {                                                                      \
    if (!(cond)) throw ::rtl::EAssertionFailed((text), __FILE__, __LINE__); \
  } while (0)
