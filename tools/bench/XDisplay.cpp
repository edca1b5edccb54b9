// The bench's X server and windows; see XDisplay.h.
#include "tools/bench/XDisplay.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "rtl/Retry.h"

namespace {

// Big enough for a 1080p window.
const char* kScreen = "2048x1200x24";

// Reads the display number that Xvfb writes to its -displayfd pipe when it is ready.
bool ReadDisplayNumber(int fd, std::string* number) {
  char buffer[32];
  size_t length = 0;
  // One read may bring just part of the number, so bytes are gathered until a newline, end of file
  // or 31 bytes.
  while (length < sizeof(buffer) - 1) {
    const ssize_t got = read(fd, buffer + length, sizeof(buffer) - 1 - length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    length += static_cast<size_t>(got);
    if (std::memchr(buffer, '\n', length)) break;
  }
  buffer[length] = 0;
  *number = std::string(buffer, std::strcspn(buffer, "\n"));
  // Empty when the server exited before it wrote: its end of the pipe closed and read returned 0.
  return !number->empty();
}

}  // namespace

// Waiting after the signal reaps the child, so no zombie remains.
TXServer::~TXServer() {
  if (FServer <= 0) return;
  kill(FServer, SIGTERM);
  waitpid(FServer, nullptr, 0);
}

bool TXServer::Start(std::string* error) {
  if (const char* display = std::getenv("DISPLAY"); display && *display) {
    FName = display;
    return true;
  }
  int ready[2];
  // Without close-on-exec, because Xvfb must inherit the write end whose number it gets as
  // -displayfd.
  if (pipe(ready) != 0) {
    *error = std::string("cannot make a pipe for Xvfb: ") + std::strerror(errno);
    return false;
  }
  const pid_t child = fork();
  if (child < 0) {
    *error = std::string("cannot start Xvfb: ") + std::strerror(errno);
    return false;
  }
  if (child == 0) {
    // The server goes with kvx-bench, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(ready[0]);
    const std::string fd = std::to_string(ready[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", kScreen, "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    // Reached when execlp failed. _exit skips the exit handlers and stdio buffers that fork copied
    // from the parent.
    _exit(127);
  }
  // With this copy open, a server that dies early would leave the read below waiting for ever.
  close(ready[1]);
  // Stored before the number is read, so the destructor also ends a server whose start failed.
  FServer = child;
  std::string number;
  const bool started = ReadDisplayNumber(ready[0], &number);
  close(ready[0]);
  if (!started) {
    *error = "Xvfb did not start (is the xvfb package installed?)";
    return false;
  }
  FName = ":" + number;
  // A number of 99 gives ":99"; X connections opened later without a name then go to this server.
  setenv("DISPLAY", FName.c_str(), 1);
  return true;
}

TBenchWindow::~TBenchWindow() {
  if (!FDisplay) return;
  if (FWindow) XDestroyWindow(FDisplay, FWindow);
  XCloseDisplay(FDisplay);
}

bool TBenchWindow::Create(int width, int height, std::string* error) {
  FDisplay = rtl::ConnectToXServer(XOpenDisplay);
  if (!FDisplay) {
    *error = "cannot connect to the X server";
    return false;
  }
  const int screen = DefaultScreen(FDisplay);
  FWindow = XCreateSimpleWindow(FDisplay, RootWindow(FDisplay, screen), 0, 0, width, height, 0,
                                BlackPixel(FDisplay, screen), BlackPixel(FDisplay, screen));
  XMapWindow(FDisplay, FWindow);
  // Xlib buffers requests; the round trip makes the window exist on the server before its id is
  // handed to another connection.
  XSync(FDisplay, False);
  return true;
}
