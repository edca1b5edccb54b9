// kvx-play FILE [options]: plays a file with the player component directly (no host), in its own
// X11 window, in an existing one or without display; see PlayOptions.cpp for the options and
// PlaySession.cpp for what happens while it plays.
#include "tools/play/PlayOptions.h"
#include "tools/play/PlaySession.h"
#include "tools/play/SoakRun.h"

int main(int argc, char** argv) {
  play::TPlayOptions options;
  if (const auto exitCode = play::ParsePlayCommandLine(argc, argv, &options)) return *exitCode;
  if (options.SoakMicroseconds) return play::RunSoak(options);
  return play::RunPlaySession(options);
}
