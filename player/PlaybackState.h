// Set-up and teardown of the per-file playback state and of its decoder records. The caller's
// thread creates and closes the state (open, stop); the read thread initialises a decoder record
// when it opens a stream component and destroys it when it closes one.
#pragma once

#include <string>

#include "player/base/PlaybackContext.h"
#include "player/base/PlaybackData.h"

// Allocates a zero-filled state and sets it up for the component: owner, the open's context
// (the state keeps it), file name, frame and packet queues (stopped), the read-wake condition,
// the clocks, sync type and speed. Answers nil when SDL is not loaded or the name is too long
// (both reported as the component's error), or when something cannot be created (the partial
// state is closed again).
TPlaybackState* PlaybackStateCreate(TCustomPlayer* player, TPlaybackContext context,
                                    const std::wstring& fileName, bool paused,
                                    bool synchronousOpen);
// Raises AbortRequest, waits for the read thread and destroys queues, condition and scaler; the
// record itself stays allocated.
void PlaybackStateClose(TPlaybackState* is);
// Closes the state and frees the record.
void PlaybackStateFree(TPlaybackState* is);
// Frees a closed state's record and its context.
void PlaybackStateRelease(TPlaybackState* is);

void DecoderInit(TStreamDecoder* d, AVCodecContext* codecContext, TPacketQueue* queue,
                 SDL_cond* emptyQueueCond);
void DecoderDestroy(TStreamDecoder* d);
