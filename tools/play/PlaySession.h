// One run of kvx-play: the player component set up from the options, the window, the open, and
// the main loop that delivers the component's notifications (they come through the run-time
// layer's main-thread queue), reads the window's keys, gives the timed commands, watches the
// time limit and Ctrl-C, and finally stops playback and prints the summary.
//
// Everything here runs on the main thread; the signal handler only writes to a pipe that the
// loop waits on, together with the main-thread queue's wake-up and the X connection, so the loop
// sleeps until something happens.
#pragma once

#include "tools/play/PlayOptions.h"

namespace play {

inline constexpr int kExitOpenFailed = 1;

// Plays as the options say; the exit code (0, or kExitOpenFailed after printing the reason: a
// failed open, or a player that did not stop).
int RunPlaySession(const TPlayOptions& options);

// Whether Ctrl-C (SIGINT or SIGTERM) has come since kvx-play started; async-signal-safe flag.
bool PlayInterrupted();

}  // namespace play
