// Operations of the packet queue: the hand-over of compressed packets from the read thread (the
// only producer) to one decoder thread (the only consumer). Every operation takes the queue's
// own SDL mutex; the context given at init (which outlives the queue) names the SDL function
// table and the flush packet, whose put into a queue starts a new serial.
#pragma once

#include "player/base/PlaybackContext.h"
#include "player/base/PlaybackData.h"

// A queue holding more packets than this has read ahead enough: the read thread rests until a
// decoder takes it down to this count.
inline constexpr int kReadAheadPackets = 5;

// Zeroes the queue and creates its mutex and condition; the queue starts stopped (aborted).
void PacketQueueInit(const TPlaybackContext* context, TPacketQueue* q);
// Queues the packet, taking over its buffers: 0, or -1 when the queue is stopped or memory runs
// out, in which case a packet other than the flush packet has been released.
int PacketQueuePut(TPacketQueue* q, AVPacket* packet);
// Queues an empty packet for the stream: a decoder that reaches it drains its codec.
int PacketQueuePutNull(TPacketQueue* q, int streamIndex);
// Releases every queued packet; the serial stays.
void PacketQueueFlush(TPacketQueue* q);
// Flushes and destroys the mutex and condition.
void PacketQueueDestroy(TPacketQueue* q);
// Stops the queue and wakes a blocked get.
void PacketQueueAbort(TPacketQueue* q);
// Clears the stop and puts the flush packet: the queue runs with a new serial.
void PacketQueueStart(TPacketQueue* q);
// Takes the oldest packet: 1, 0 when empty and not blocking, -1 once the queue is stopped (even
// with packets left). serial, when given, receives the packet's serial.
int PacketQueueGet(TPacketQueue* q, AVPacket* packet, bool block, int32_t* serial);
