// The audio decoder thread of a playback: an SDL thread body started by the audio stream
// component's open with the state as argument, joined by its close. It takes packets through the
// decode step, runs the frames through the state's audio graph (rebuilt when the frames' format
// changes, or at a new serial when asked) and queues the results, stamped with time, duration,
// byte position and serial, in the sample queue that SDL's audio callback plays.
#pragma once

#include "player/base/PlaybackData.h"

// 0 when the audio packet queue was aborted (the normal end); -12 when no frame could be
// allocated; otherwise the negative result of the filter graph that ended it.
int AudioDecoderThread(void* state);

// Moves frame into the next free slot of the sample queue (timeBase: of the frame's pts);
// false once the queue is aborted. Audio decoder thread.
bool QueueAudioFrame(TPlaybackState* is, AVFrame* frame, AVRational timeBase);
