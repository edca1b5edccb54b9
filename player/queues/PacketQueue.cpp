// Packet queue operations; see PacketQueue.h. Called by the read thread (put, flush, start,
// abort), the decoder threads (get) and the caller (init, destroy).
#include "player/queues/PacketQueue.h"

#include <cstring>

#include "ffruntime/AVCodecBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/SDLMutexLock.h"
#include "player/base/SharedAccess.h"

namespace {

// Appends a node.
int PutLocked(TPacketQueue* q, const AVPacket* packet) KVX_REQUIRES(q->Mutex) {
  if (q->AbortRequest) return -1;
  auto* node = static_cast<TPacketNode*>(ff::av_malloc(sizeof(TPacketNode)));
  if (!node) return -1;
  // A plain copy of the structure: the node takes over the buffer reference, so the caller must
  // not release the packet after a success.
  node->Packet = *packet;
  node->Next = nullptr;
  // Raised before the node is stamped, so the flush packet itself already carries the new serial.
  if (q->Context->IsFlushPacket(packet)) StoreShared(q->Serial, q->Serial + 1);
  node->Serial = q->Serial;
  if (q->Last)
    q->Last->Next = node;
  else
    q->First = node;
  q->Last = node;
  StoreShared(q->Count, q->Count + 1);
  // The node overhead is counted too, so packets without data also add to the size.
  StoreShared(q->Size, q->Size + packet->size + kPacketNodeOverhead);
  q->Context->SDL.SDL_CondSignal(q->Cond);
  return 0;
}

}  // namespace

void PacketQueueInit(const TPlaybackContext* context, TPacketQueue* q) {
  std::memset(q, 0, sizeof(*q));
  q->Context = context;
  q->Mutex = context->SDL.SDL_CreateMutex();
  q->Cond = context->SDL.SDL_CreateCond();
  // Puts are refused and gets return -1 until PacketQueueStart clears this.
  q->AbortRequest = 1;
}

int PacketQueuePut(TPacketQueue* q, AVPacket* packet) {
  const bool flush = q->Context->IsFlushPacket(packet);
  // A drain packet carries no data and stays without a buffer.
  if (!flush && packet->data && ff::av_packet_make_refcounted(packet) < 0) {
    ff::av_packet_unref(packet);
    return -1;
  }
  int ret;
  {
    TSDLMutexLock lock(q->Context->SDL, q->Mutex);
    ret = PutLocked(q, packet);
  }
  // The flush packet is shared through the context and put again at later starts, so it is not
  // released on failure.
  if (ret < 0 && !flush) ff::av_packet_unref(packet);
  return ret;
}

int PacketQueuePutNull(TPacketQueue* q, int streamIndex) {
  AVPacket packet;
  std::memset(&packet, 0, sizeof(packet));
  packet.pts = packet.dts = AV_NOPTS_VALUE;
  packet.pos = -1;
  packet.stream_index = streamIndex;
  return PacketQueuePut(q, &packet);
}

// Neither the stop flag nor the serial changes; a new serial needs a flush packet put afterwards.
void PacketQueueFlush(TPacketQueue* q) {
  TSDLMutexLock lock(q->Context->SDL, q->Mutex);
  for (TPacketNode* node = q->First; node;) {
    TPacketNode* next = node->Next;
    ff::av_packet_unref(&node->Packet);
    ff::av_freep(&node);
    node = next;
  }
  q->First = q->Last = nullptr;
  StoreShared(q->Count, 0);
  StoreShared(q->Size, 0);
}

void PacketQueueDestroy(TPacketQueue* q) {
  // A null mutex marks a queue already destroyed, so a second call does nothing.
  if (!q->Mutex) return;
  PacketQueueFlush(q);
  q->Context->SDL.SDL_DestroyMutex(q->Mutex);
  q->Context->SDL.SDL_DestroyCond(q->Cond);
  q->Mutex = nullptr;
  q->Cond = nullptr;
}

void PacketQueueAbort(TPacketQueue* q) {
  TSDLMutexLock lock(q->Context->SDL, q->Mutex);
  StoreShared(q->AbortRequest, 1);
  // Waking one waiter is enough, as the queue has a single consumer.
  q->Context->SDL.SDL_CondSignal(q->Cond);
}

void PacketQueueStart(TPacketQueue* q) {
  TSDLMutexLock lock(q->Context->SDL, q->Mutex);
  // Must come first, because PutLocked refuses packets while the stop is set.
  StoreShared(q->AbortRequest, 0);
  PutLocked(q, q->Context->FlushPacket);
}

int PacketQueueGet(TPacketQueue* q, AVPacket* packet, bool block, int32_t* serial) {
  int ret;
  TSDLMutexLock lock(q->Context->SDL, q->Mutex);
  for (;;) {
    // Tested before the packets, and again after each wake-up, so a stop takes effect even with
    // packets waiting.
    if (q->AbortRequest) {
      ret = -1;
      break;
    }
    if (TPacketNode* node = q->First) {
      q->First = node->Next;
      // Without this the next put would append to the node freed below.
      if (!q->First) q->Last = nullptr;
      StoreShared(q->Count, q->Count - 1);
      // Subtracts exactly what PutLocked added.
      StoreShared(q->Size, q->Size - (node->Packet.size + kPacketNodeOverhead));
      *packet = node->Packet;
      if (serial) *serial = node->Serial;
      // Frees the node alone: the packet's buffers now belong to the caller.
      ff::av_free(node);
      ret = 1;
      break;
    }
    if (!block) {
      ret = 0;
      break;
    }
    q->Context->SDL.SDL_CondWait(q->Cond, q->Mutex);
  }
  return ret;
}
