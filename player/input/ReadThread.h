// The read loop of one opened file: it keeps the three packet queues filled until the state is
// closed, carrying out seek requests, pausing network inputs, throttling itself when the queues
// hold enough and queueing the drain packets at the end of the input. It works from the
// playback's context alone; the read thread's body around it (the input's open before, the exit
// after) is the open's part (StreamOpen.h).
#pragma once

#include "player/base/PlaybackData.h"

// Runs the loop on the read thread once the input is open. Answers the exit's result: 0, or the
// failure of an attached picture's copy.
int RunReadLoop(TPlaybackState* is);
