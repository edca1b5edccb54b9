// kinovex-host: the reference host that loads the Kinovex plug-ins and drives them from the
// command line (see Commands.h). Runs everything on the process's main thread.
#include <iostream>
#include <string>
#include <vector>

#include "host/Commands.h"
#include "host/MovieDuration.h"

int main(int argc, char** argv) {
  // The host started again to ask MediaInfo on its behalf (MovieDuration.h).
  if (argc == 4 && std::string(argv[1]) == kMediaInfoFieldCommand) AnswerMediaInfoField(argv[2], argv[3]);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunCommandLine(args, std::cout, std::cerr);
}
