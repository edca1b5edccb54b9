// The process heap's thresholds for playback (glibc's malloc), set once per process by the first
// playback state made (PlaybackState.cpp, on the thread that opens a file).
//
// Why: pictures (0.2-4 MB planes from the decoders, the filter graphs and the scaler) are made
// and freed by FFmpeg's decoding threads, a dozen or more per open, each with a malloc arena of
// its own. glibc raises its mmap threshold to the largest block freed so far (and its trim
// threshold to twice that), so after the first playback every picture comes from those arenas,
// and what a playback frees stays mapped there after it ended: a process that opens and stops
// files for a while grew by ~100 MB over 200 open/stop cycles (kvx-bench P7). Fixed thresholds
// keep the blocks of 512 KiB and more in mappings of their own, returned on free, and return an
// arena's free top beyond 4 MiB.
//
// The thresholds are the process's, so the host's blocks are placed by them too (blocks from
// 512 KiB mapped on their own, as glibc does for blocks from 128 KiB until it first raises the
// threshold). A process that chose its own values through glibc's environment
// (MALLOC_MMAP_THRESHOLD_, MALLOC_TRIM_THRESHOLD_, glibc.malloc tunables) keeps them; a host
// that wants others calls mallopt after the first open.
#pragma once

#include <cstddef>

inline constexpr size_t kPlaybackMmapThreshold = 512 * 1024;
inline constexpr size_t kPlaybackTrimThreshold = 4 * 1024 * 1024;

// Sets the thresholds the first time it is called in the process (thread-safe); later calls do
// nothing. False when it left them alone (the environment chose them, or the heap is not glibc's).
bool TuneHeapForPlayback();

// After a playback is closed (its threads joined, its decoders freed): gives the free pages
// inside every arena back to the system (malloc_trim). The thresholds keep the pictures out of
// the arenas, but the decoders' smaller blocks, freed in between blocks still in use, leave free
// stretches there that would otherwise stay mapped, many megabytes per decoding thread's arena
// over a long run. Costs a few milliseconds; any thread.
void ReturnFreedHeap();
