// Runs a command line as a user at a shell would, for the tests that drive the project's tools,
// the host and binutils from outside: what the command printed and how it ended. A command can
// also be read while it runs, line by line, for tests that watch it as it goes.
#pragma once

#include <cstdio>
#include <string>

namespace kvxtest {

struct TCommandRun {
  int ExitCode = -1;  // the exit status; -1 when the command did not exit normally
  std::string Out;    // standard output
  std::string Err;    // standard error (empty when the command line redirects it itself)
};

// Runs command through /bin/sh, capturing its standard output and standard error apart.
TCommandRun RunCommand(const std::string& command);

// A command started through /bin/sh whose standard output is read as it comes; standard error
// goes to a scratch file and is collected by Finish.
class TCommandStream {
 public:
  explicit TCommandStream(const std::string& command);
  ~TCommandStream();  // finishes the command when the test did not
  TCommandStream(const TCommandStream&) = delete;
  TCommandStream& operator=(const TCommandStream&) = delete;

  // The next line of standard output without its line feed; false at the end of the output.
  bool ReadLine(std::string& line);
  // Reads the rest of the output and waits for the command to end.
  TCommandRun Finish();

 private:
  std::FILE* FPipe = nullptr;
  std::string FErrPath;
  TCommandRun FRun;  // the output read so far
  bool FFinished = false;
};

}  // namespace kvxtest
