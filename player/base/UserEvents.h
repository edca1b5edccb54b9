// The SDL user events by which the playback threads and the owner's thread wake the play thread
// of one playback (user.data1: its state). Pushed through the playback's SDL table from any
// thread; SDL's event queue does the locking.
#pragma once

#include <cstdint>

#include "player/base/PlaybackContext.h"
#include "player/base/PlaybackData.h"

inline constexpr uint8_t kAllocateEvent = SDL_USEREVENT;    // 24, video decoder thread
inline constexpr uint8_t kQuitEvent = SDL_USEREVENT + 2;    // 26, read thread, stop, errors
inline constexpr uint8_t kRedrawEvent = SDL_USEREVENT + 3;  // 27, aspect-ratio setter

// Pushes a user event of type for the state (any thread).
inline void PostUserEvent(TPlaybackState* is, uint8_t type) {
  SDL_Event event{};
  event.type = type;
  event.user.type = type;
  event.user.data1 = is;
  const TPlaybackContext& context = *is->Context;
  if (context.SDL.SDL_PushEvent) context.SDL.SDL_PushEvent(&event);
  // The play loop sleeps up to an event poll between looks at the queue.
  if (context.Events) context.Events->WakePlayLoop();
}
// Asks the play thread to end the playback (a failure, the end of the input, a stop).
inline void PostQuitRequest(TPlaybackState* is) { PostUserEvent(is, kQuitEvent); }
