// See CommandRun.h. Standard error goes to a scratch file beside the pipe that carries standard
// output, so a command that writes much to both never blocks on either.
#include "tests/common/CommandRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/common/FileContents.h"

namespace kvxtest {

namespace {

std::string ReadAndRemove(const std::string& path) {
  std::string text = ReadFile(path);
  std::remove(path.c_str());
  return text;
}

}  // namespace

TCommandRun RunCommand(const std::string& command) {
  TCommandRun run;
  char errPath[] = "/tmp/kvx-command-stderr-XXXXXX";
  const int errFile = mkstemp(errPath);
  if (errFile < 0) return run;
  close(errFile);
  // The braces keep a redirection inside command apart from ours.
  const std::string line = "{ " + command + "\n} 2>" + errPath;
  if (FILE* pipe = popen(line.c_str(), "r")) {
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.Out.append(buffer, n);
    const int status = pclose(pipe);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  run.Err = ReadAndRemove(errPath);
  return run;
}

}  // namespace kvxtest
