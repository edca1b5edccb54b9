// Runs a command line as a user at a shell would, for the tests that drive the project's tools,
// the host and binutils from outside: what the command printed and how it ended.
#pragma once

#include <string>

namespace kvxtest {

struct TCommandRun {
  int ExitCode = -1;  // the exit status; -1 when the command did not exit normally
  std::string Out;    // standard output
  std::string Err;    // standard error (empty when the command line redirects it itself)
};

// Runs command through /bin/sh, capturing its standard output and standard error apart.
TCommandRun RunCommand(const std::string& command);

}  // namespace kvxtest
