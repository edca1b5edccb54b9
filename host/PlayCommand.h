// `kinovex-host play FILE... [options]`: opens a window of the host's own, hands it to the
// multimedia engine the plug-in registered, loads the movies of the list one after the other
// (each from where it was left last time, see ResumeStore.h) and runs the main loop (window
// events, the main-thread queue, the engine's position and end, the script) with a status line on
// the terminal, keys for an inspector and PNG snapshots; --report prints machine-readable lines
// for tests. Main thread.
#pragma once

#include "host/Commands.h"

inline constexpr const char* kPlayArguments =
    "FILE... [--paused] [--start SECONDS] [--no-resume] [--exit-at-end] [--speed X] [--fullscreen] "
    "[--window WxH] [--seconds N] [--snapshot-dir DIR] [--stamp] [--script \"T:CMD;...\"] "
    "[--report]";
extern const char* const kPlayDetails;

int RunPlay(TCommandContext& context);
