// kinovex-host: the reference host that loads the Kinovex plug-ins and drives them from the
// command line (see Commands.h). Runs everything on the process's main thread.
#include <malloc.h>
#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "host/Commands.h"
#include "host/MovieDuration.h"

namespace {

// Every thread that allocates may get a malloc arena of its own, each reserving 64 MiB of
// address space: the play command's twenty threads reserve over a gigabyte, so that a host
// under an address-space limit (ulimit -v) fails allocations with most of its memory unused.
// A few arenas serve these threads as well.
constexpr int kMallocArenas = 4;

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_ARENA_MAX, kMallocArenas);
  // A file that would grow past the size limit (ulimit -f) fails its write with "File too
  // large", which the host tells, instead of ending the host by a signal.
  signal(SIGXFSZ, SIG_IGN);
  // The host started again to ask MediaInfo on its behalf (MovieDuration.h).
  if (argc == 4 && std::string(argv[1]) == kMediaInfoFieldCommand)
    AnswerMediaInfoField(argv[2], argv[3]);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunCommandLine(args, std::cout, std::cerr);
}
