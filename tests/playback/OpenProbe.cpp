// kvx-open-probe FILE RESULT [WINDOW]: the player component's open as a host does it, in a
// process of its own: opens FILE into the X11 window WINDOW (0 or none: a window of SDL's own),
// writes "opened" or "failed: <the component's last error>" into the file RESULT, stops and
// ends with 0. It writes nothing to its standard output or error itself, so whatever a test
// finds there came from below the component (SDL's drivers, Xlib).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "player/ROZorada.h"
#include "tests/common/PlayerStack.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string file = argv[1];
  std::ofstream result(argv[2]);
  const uintptr_t window = argc > 3 ? std::strtoul(argv[3], nullptr, 0) : 0;
  std::string error;
  TROZorada* player = StartPlayerStack(&error);
  if (!player) {
    result << "no stack: " << error << "\n";
    return 1;
  }
  player->SetAudioDriver(adDummy);
  if (player->Open(std::wstring(file.begin(), file.end()), window, false))
    result << "opened\n";
  else
    result << "failed: " << player->LastError() << "\n";
  result.flush();
  player->Stop(true);
  StopPlayerStack(player);
  return 0;
}
