// The caller's hand-offs that act on a playing state directly: the pause toggle, which freezes
// or re-anchors the clocks, and the seek request, which hands a target to the read thread and
// may wait until the seek is done and its first picture decoded. Caller's thread (the owner's,
// normally the main thread); they talk to the playback threads only through the state's fields,
// the read-wake condition and the component's two events.
#pragma once

#include <cstdint>
#include <limits>

#include "player/base/PlaybackData.h"

namespace rtl {
class TEvent;
}

// Pauses a playing state or resumes a paused one.
void TogglePause(TCustomPlayer* player, TPlaybackState* is);

// Asks the read thread to seek (a seek still pending goes to this target instead); with wait,
// returns when the seek was carried out and, with video, its first picture was decoded (waited
// for 5 s at most).
void RequestSeek(TCustomPlayer* player, TPlaybackState* is, TSeekFlags flags, int64_t target,
                 int64_t relative, bool wait);

// Waits for event in short slices, timeoutMs at most; between slices the main thread runs its
// pending synchronisation requests and the message pump. Ends early when the player's active
// state is no longer is (the playback was closed meanwhile).
void WaitForPlaybackEvent(TCustomPlayer* player, TPlaybackState* is, rtl::TEvent& event,
                          int timeoutMs = std::numeric_limits<int>::max());
