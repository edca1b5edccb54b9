// Operations of the frame queue: a fixed ring of decoded frames between one decoder thread (the
// producer: peek writable, push) and one consumer (the play thread for pictures and subtitles,
// SDL's audio callback for samples: peek readable, next, prev). Count changes only under the
// queue's SDL mutex; the indices belong to their side alone. Waits end when the associated packet
// queue is aborted and the queue is signalled. The queue calls SDL through the context given at
// init, which outlives it.
#pragma once

#include "player/base/PlaybackContext.h"
#include "player/base/PlaybackData.h"

// Capacity is limited to kFrameQueueSlots; 0, or AVERROR(ENOMEM) when a mutex, condition or
// frame cannot be created.
int FrameQueueInit(const TPlaybackContext* context, TFrameQueue* f, TPacketQueue* packets,
                   int maxSize, int keepLast);
void FrameQueueUnrefItem(TQueuedFrame* slot);
void FrameQueueDestroy(TFrameQueue* f);
void FrameQueueSignal(TFrameQueue* f);
// The frame to show next, the one after it, and the one last shown.
TQueuedFrame* FrameQueuePeek(TFrameQueue* f);
TQueuedFrame* FrameQueuePeekNext(TFrameQueue* f);
TQueuedFrame* FrameQueuePeekLast(TFrameQueue* f);
// Wait for a free slot / a frame to show; nil once the packet queue is aborted.
TQueuedFrame* FrameQueuePeekWritable(TFrameQueue* f);
TQueuedFrame* FrameQueuePeekReadable(TFrameQueue* f);
// As FrameQueuePeekReadable, but nil also while the queue is empty and *finished (the decoder's
// Finished) equals the packet queue's serial: the decoder has drained, no frame comes. The
// decoder signals the queue when it sets Finished.
TQueuedFrame* FrameQueuePeekReadableUnlessDrained(TFrameQueue* f, const int32_t* finished);
void FrameQueuePush(TFrameQueue* f);
// Releases the shown frame; with keep-last the first release only marks it shown.
void FrameQueueNext(TFrameQueue* f);
// Returns ReadIndexShown and clears it, so that the last shown frame is shown again.
int FrameQueuePrev(TFrameQueue* f);
// Frames waiting to be shown (without the kept one), read without the lock.
int FrameQueueRemaining(const TFrameQueue* f);
