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
  errPath_ = errPath;
  // The braces keep a redirection inside command apart from ours.
  const std::string line = "{ " + command + "\n} 2>" + errPath_;
  pipe_ = popen(line.c_str(), "r");
}

TCommandStream::~TCommandStream() { Finish(); }

bool TCommandStream::ReadLine(std::string& line) {
  line.clear();
  if (!pipe_) return false;
  for (int c; (c = std::fgetc(pipe_)) != EOF;) {
    run_.Out += static_cast<char>(c);
    if (c == '\n') return true;
    line += static_cast<char>(c);
  }
  return !line.empty();
}

TCommandRun TCommandStream::Finish() {
  if (finished_) return run_;
  finished_ = true;
  if (pipe_) {
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe_)) run_.Out.append(buffer, n);
    const int status = pclose(pipe_);
    pipe_ = nullptr;
    run_.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  if (!errPath_.empty()) {
    run_.Err = ReadFile(errPath_);
    std::remove(errPath_.c_str());
  }
  return run_;
}

TCommandRun RunCommand(const std::string& command) { return TCommandStream(command).Finish(); }

}  // namespace kvxtest
