// kvx-play's soak mode (--soak SECONDS --seed N): for the given wall time, one playback session
// after another on FILE (each a fresh open and a stop, the player component made anew), each
// given random pause, resume, seek, speed and snapshot commands at random times; at the end one
// line "soak operations=N sessions=S failed=F rss_start_kb=A rss_end_kb=B stalls=K
// longest_overrun_ms=L" (rss_start_kb after the first session, once the libraries are loaded).
// A session that ends more than 2 s after its planned end (a command, the open or the stop hung)
// is a stall; any stall or failed session ends kvx-play with 1. Main thread only.
#pragma once

#include "tools/play/PlayOptions.h"

namespace play {

int RunSoak(const TPlayOptions& options);

}  // namespace play
