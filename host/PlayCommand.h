// `kinovex-host play FILE ...`: opens a window of the host's own, hands it to the multimedia
// engine the plug-in registered, loads the movie and runs the main loop (window events, the
// main-thread queue, the engine's position, the script) with a status line on the terminal,
// keys for an inspector and PNG snapshots; --report prints machine-readable lines for tests.
// Main thread.
#pragma once

#include "host/Commands.h"

inline constexpr const char* kPlayArguments =
    "FILE [--paused] [--start SECONDS] [--speed X] [--fullscreen] [--window WxH] [--seconds N] "
    "[--snapshot-dir DIR] [--stamp] [--script \"T:CMD;...\"] [--report]";
extern const char* const kPlayDetails;

int RunPlay(TCommandContext& context);
