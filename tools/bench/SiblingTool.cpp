// The sibling tools; see SiblingTool.h.
#include "tools/bench/SiblingTool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

// Finds programs that lie beside the running executable and runs one to its end, capturing its
// standard output when asked. The folder comes from the /proc/self/exe link and not from PATH.
// Captured output is read to end of file before the child is waited for, since a child that fills
// the pipe would block and never exit.
extern char** environ;

std::string ExecutableFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return ".";
  // readlink does not terminate the string; the size given to it keeps one byte for this zero.
  path[length] = 0;
  const std::string file(path);
  return file.substr(0, file.rfind('/'));
}

bool RunSiblingTool(const std::string& tool, const std::vector<std::string>& args,
                    std::string* output, std::string* error) {
  const std::string path = ExecutableFolder() + "/" + tool;
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int pipeEnds[2] = {-1, -1};
  if (output && pipe2(pipeEnds, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on stdout loses O_CLOEXEC, so the child keeps just that copy of the pipe.
  posix_spawn_file_actions_adddup2(&actions, output ? pipeEnds[1] : STDERR_FILENO, STDOUT_FILENO);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output) {
    // While this end stays open in the parent, read never reports end of file.
    close(pipeEnds[1]);
    if (spawned == 0) {
      char buffer[4096];
      ssize_t got;
      while ((got = read(pipeEnds[0], buffer, sizeof(buffer))) > 0 || (got < 0 && errno == EINTR))
        if (got > 0) output->append(buffer, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
  }
  // posix_spawn returns the error number itself, so errno is not used here.
  if (spawned != 0) {
    *error = "cannot run " + path + ": " + std::strerror(spawned);
    return false;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = path + " failed";
    return false;
  }
  return true;
}
