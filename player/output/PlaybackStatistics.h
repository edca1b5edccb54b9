// What playback showed and dropped, for benchmarks and tests: counters kept by the component
// for its whole life (readers take differences), and the picture-shown notification with the
// audio clock read at the moment of display (the sync error a viewer sees).
//
// The refresh step calls NotePictureShown on the play thread right after a new picture is
// displayed (not for redraws of the same picture); the refresh step calls NotePictureDropped for
// a late picture it skips, the video decoder for a picture it drops early. Statistics() may be read
// from any thread: the counters are atomics, each written by one thread at a time.
#pragma once

#include <cstdint>

#include "player/base/PlaybackCounters.h"

struct TPlaybackState;

// Play thread, after the display of a new picture of pts (seconds) and serial: the component
// counts it and calls its OnPictureShown with the audio clock now (NaN without audio).
void NotePictureShown(TPlaybackState* is, double pts, int32_t serial);
// Play thread (a late picture skipped) or video decoder thread (an early drop).
void NotePictureDropped(TPlaybackState* is, TDropKind kind);
