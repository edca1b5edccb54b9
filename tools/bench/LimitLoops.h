// The limits kvx-bench measures the player against: bare loops over the same libraries, bound
// the same way (the ff:: tables, the player's SDL table), that do only the work no player can
// avoid, with no threads of their own and no synchronisation:
// - play: decode every picture and show it through the YV12 overlay, decode the audio too, in
//   real time (or, for reference, as fast as it goes);
// - open: open, stream info, video decoder, SDL video in the window, first picture shown once;
// - seek: seek to the key frame before the target, decode up to the picture shown, show it once;
// - show held: show a picture decoded earlier and held in memory once (a step back's least work);
// - interrupted open: the open of a file that arrives slowly, ended through FFmpeg's interrupt
//   callback, as a stop does.
// kvx-bench's main thread (the codecs' threads aside); SDL must not be in use by a player.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/base/SDLFunctionTable.h"
#include "tools/bench/BenchClips.h"

struct TLimitPlay {
  double CpuPerSecond = 0;   // CPU seconds per media second decoded and shown
  int64_t PeakResident = 0;  // bytes
  int64_t Pictures = 0;
  double ShownPerDue = 0;  // pictures shown per picture due between the first and the last shown
};

// Plays the first mediaSeconds of clip into window: in real time at speed (each picture shown,
// then a sleep until the next one is due), or as fast as it goes. False with the reason.
bool RunPlayLimit(const TSDLFunctionTable& sdl, const TBenchClip& clip, uintptr_t window,
                  double mediaSeconds, bool realTime, TLimitPlay* result, std::string* error,
                  double speed = 1.0);

// Wall seconds from the start of the open to the first picture displayed; NaN with the reason.
double RunOpenLimit(const TSDLFunctionTable& sdl, const TBenchClip& clip, uintptr_t window,
                    std::string* error);

// Wall seconds per target (seconds from the start): each a seek to the key frame at or before it,
// decoding up to the first picture whose time is at least shownPts[i] (the picture the player
// showed; NaN takes the first picture decoded) and one display. Empty with the reason.
std::vector<double> RunSeekLimit(const TSDLFunctionTable& sdl, const TBenchClip& clip,
                                 uintptr_t window, const std::vector<double>& targets,
                                 const std::vector<double>& shownPts, std::string* error);

// Wall seconds of each of shows displays of a picture held in memory (the first held pictures
// decoded, last first, in turn): the copy into the overlay and one display. Empty with the reason.
std::vector<double> RunShowHeldLimit(const TSDLFunctionTable& sdl, const TBenchClip& clip,
                                     uintptr_t window, int held, int shows, std::string* error);

// Seconds from the interrupt to the return of an open of fifo (fed slowly by someone else), the
// interrupt raised stopAfter seconds into the open; NaN with the reason.
double RunInterruptedOpenLimit(const std::string& fifo, double stopAfter, std::string* error);
