// See CommandRun.h. Standard error goes to a scratch file beside the pipe that carries standard
// output, so a command that writes much to both never blocks on either.
#include "tests/common/CommandRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/common/FileContents.h"

namespace kvxtest {

TCommandStream::TCommandStream(const std::string& command) {
  char errPath[] = "/tmp/kvx-command-stderr-XXXXXX";
  const int errFile = mkstemp(errPath);
  if (errFile < 0) return;
  close(errFile);
  FErrPath = errPath;
  // The braces keep a redirection inside command apart from ours.
  const std::string line = "{ " + command + "\n} 2>" + FErrPath;
  FPipe = popen(line.c_str(), "r");
}

TCommandStream::~TCommandStream() { Finish(); }

bool TCommandStream::ReadLine(std::string& line) {
  line.clear();
  if (!FPipe) return false;
  for (int c; (c = std::fgetc(FPipe)) != EOF;) {
    FRun.Out += static_cast<char>(c);
    if (c == '\n') return true;
    line += static_cast<char>(c);
  }
  return !line.empty();
}

TCommandRun TCommandStream::Finish() {
  if (FFinished) return FRun;
  FFinished = true;
  if (FPipe) {
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, FPipe)) FRun.Out.append(buffer, n);
    const int status = pclose(FPipe);
    FPipe = nullptr;
    FRun.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  if (!FErrPath.empty()) {
    FRun.Err = ReadFile(FErrPath);
    std::remove(FErrPath.c_str());
  }
  return FRun;
}

TCommandRun RunCommand(const std::string& command) { return TCommandStream(command).Finish(); }

}  // namespace kvxtest
