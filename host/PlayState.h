// TPlayState: what the play loop knows of the playback at the end of each tick, for whatever
// shows it (the window's control bar). The play command fills one each tick, after the tick's
// input and script; the bar keeps a copy and only reads it. Main thread only.
#pragma once

#include <cstdint>
#include <string>

// The state the reviewer sees: playing, paused by the user (or a step), or stopped at the end
// of the movie on its last picture.
enum TPlayMode : int32_t { pmPlaying, pmPaused, pmEnded };

// The word for a mode, as the status line, the report and the bar show it.
inline const char* PlayModeName(TPlayMode mode) {
  switch (mode) {
    case pmPlaying:
      return "playing";
    case pmPaused:
      return "paused";
    case pmEnded:
      return "ended";
  }
  return "paused";
}

struct TPlayState {
  TPlayMode Mode = pmPaused;
  // The picture on screen: its exact time in microseconds and its number (0 for the first);
  // -1 for both when unknown (no frame review, or no picture yet).
  int64_t Exact = -1;
  int64_t Picture = -1;
  int64_t Position = 0;  // the engine's position in whole seconds, for when Exact is unknown
  double Duration = -1;  // the movie's length in seconds; -1 when unknown
  double Speed = 1.0;
  // The one message line ("Snapshot saved: NAME", "Go to: 1:2_"); may be empty.
  std::string Message;
};
