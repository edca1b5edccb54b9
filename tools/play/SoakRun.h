// kvx-play's soak mode (--soak SECONDS --seed N FILE...): for the given wall time, one playback
// session after another (each a fresh player component, open and stop) on a file picked at
// random among the FILEs, each given random pause, resume, seek, exact seek (goto), speed,
// snapshot, step, back and open-another-file commands at random times; Ctrl-C ends it early. At
// the end one line "soak operations=N sessions=S files=K failed=F rss_start_kb=A rss_end_kb=B
// rss_max_kb=M stalls=T longest_overrun_ms=L" (rss_start_kb after the first ten sessions, with
// the libraries loaded; rss_max_kb the most seen at a session's end).
// A session that ends more than 2 s after its planned end (a command, the open or the stop was
// slow to return) is a stall; any stall or failed session ends kvx-play with 1. A session that
// has not ended 120 s after its planned end is a hang: the line is printed with it counted as a
// stall and kvx-play aborts. Main thread, and the watchdog's thread for the hang.
#pragma once

#include "tools/play/PlayOptions.h"

namespace play {

int RunSoak(const TPlayOptions& options);

}  // namespace play
