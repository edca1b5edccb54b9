// kinovex-host: the reference host that loads the Kinovex plug-ins and drives them from the
// command line (see Commands.h). Runs everything on the process's main thread.
#include <iostream>
#include <string>
#include <vector>

#include "host/Commands.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunCommandLine(args, std::cout, std::cerr);
}
