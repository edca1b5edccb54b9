// The read thread of one opened file: it opens the input (unless the caller did), then keeps the
// three packet queues filled until the state is closed, carrying out seek requests, pausing
// network inputs, throttling itself when the queues hold enough and queueing the drain packets
// at the end of the input. Its exit closes the stream components and the input and, for a failed
// open, delivers OnOpenFailed. Started by stream open with SDL_CreateThread; joined by close
// state, except after a failed asynchronous open, where it frees its state itself and its handle
// is joined by the component's next open or its destructor.
#pragma once

#include "player/base/PlaybackData.h"

// The thread body (arg: the TPlaybackState). Answers 0.
int ReadThread(void* arg);
// The exit: closes the components and the input, posts the quit event for a nonzero ret and,
// when the open failed, frees or hands back the state and delivers OnOpenFailed. Read thread, or
// the caller whose open in the caller failed.
void ReadThreadExit(TCustomPlayer* player, TPlaybackState* is, int ret);
