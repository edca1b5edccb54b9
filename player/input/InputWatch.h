// The watch that ends a playback with nothing more to play. An open input may deliver no
// picture and no sound at all (a recording cut after its header, pictures that all fail to
// decode, a cover picture whose sound has no device) or stop delivering before the normal end
// report can come; without the watch such a playback would stay "playing" for ever.
//
// The play thread runs WatchInput on every pass of its wait (under the play lock) while playing.
// Once the input is at the end of its data, or its reads keep failing, and nothing has moved
// since (no other picture on screen, no new position) for kNothingPlayableMicroseconds:
//   - at the end of data, after something played: the end is reported (psEnd), as at a normal end;
//   - at the end of data with nothing played at all, or on failing reads: the playback stops
//     with a message saying why (the component's last error; psStop follows).
// Pausing, a seek or new data starts the watch again.
#pragma once

#include <cstdint>

struct TPlaybackState;

// How long nothing may move once the input has nothing more to give.
inline constexpr int64_t kNothingPlayableMicroseconds = 2000000;

// What the watch is told on each look.
struct TInputFacts {
  bool Watching;          // playing (not paused, no seek pending), no end reported after play
  bool AtEnd;             // the read thread is at the end of the input's data
  bool ReadFailing;       // the read thread's last read failed (not at the end)
  int64_t PicturesShown;  // the component's count of pictures shown
  int64_t PictureTime;    // the time of the picture on screen (also without a display), -1: none
  int64_t Position;       // the last position reported, -1 for none
  bool Played;            // anything played since the open (a picture shown, sound decoded)
  int64_t Now;            // microseconds, monotonic
};

enum TInputVerdict : int32_t { ivPlaying, ivEnded, ivNothingPlayed, ivReadsFailing };

// The watch's memory between looks: the last progress seen and since when nothing has moved
// (JudgeInput), and the playback it watches with its count of pictures at the start (WatchInput).
struct TInputWatch {
  bool Armed = false;
  int64_t PicturesShown = 0;
  int64_t PictureTime = -1;
  int64_t Position = -1;
  int64_t Since = 0;
  const TPlaybackState* State = nullptr;
  int64_t ShownAtStart = 0;
};

// The verdict of one look (a pure function of the facts and the memory, which it updates).
TInputVerdict JudgeInput(const TInputFacts& facts, TInputWatch& watch);

// One look at the playing state (play thread, play lock held): ends or stops a playback with
// nothing more to play, through its context's events. lastPosition is the last position the
// component reported (AV_NOPTS_VALUE for none). False when the playback must stop (the reason
// is reported as the component's error).
bool WatchInput(TPlaybackState* is, int64_t lastPosition, TInputWatch& watch);
