// Packet queue operations; see PacketQueue.h. Called by the read thread (put, flush, start,
// abort), the decoder threads (get) and the caller (init, destroy).
#include "player/PacketQueue.h"

#include <cstring>

#include "ffruntime/AVCodecBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "player/ROZorada.h"
#include "player/SharedAccess.h"

namespace {

// Keeps packets in a singly linked list, oldest first, and stamps each node with the serial in
// force when it was put. PacketQueuePut, PacketQueuePutNull and PacketQueueStart all end in
// PutLocked, whose signal wakes a PacketQueueGet waiting on the condition. The flush packet is
// known by its address, not its contents, so callers must pass the player's own FFlushPacket for
// the serial to rise. PacketQueueInit has to come first, and puts fail until PacketQueueStart
// clears the stop.
bool IsFlushPacket(TCustomPlayer* player, const AVPacket* packet) {
  return packet == &player->FFlushPacket;
}

// Appends a node; the caller holds the queue's mutex.
int PutLocked(TCustomPlayer* player, TPacketQueue* q, AVPacket* packet) {
  if (q->AbortRequest) return -1;
  auto* node = static_cast<TPacketNode*>(ff::av_malloc(sizeof(TPacketNode)));
  if (!node) return -1;
  node->Packet = *packet;
  node->Next = nullptr;
  // The serial rises before the node is stamped, so the flush packet already carries the new one:
  // with Serial at 4, it and the packets after it get 5, while those queued earlier keep 4.
  if (IsFlushPacket(player, packet)) StoreShared(q->Serial, q->Serial + 1);
  node->Serial = q->Serial;
  if (q->Last)
    q->Last->Next = node;
  else
    q->First = node;
  q->Last = node;
  StoreShared(q->Count, q->Count + 1);
  // The node overhead counts too, so even empty packets add to Size; PacketQueueGet subtracts the
  // same sum.
  StoreShared(q->Size, q->Size + packet->size + kPacketNodeOverhead);
  player->FSDL.SDL_CondSignal(q->Cond);
  return 0;
}

}  // namespace

void PacketQueueInit(TCustomPlayer* player, TPacketQueue* q) {
  std::memset(q, 0, sizeof(*q));
  q->Mutex = player->FSDL.SDL_CreateMutex();
  q->Cond = player->FSDL.SDL_CreateCond();
  q->AbortRequest = 1;
}

int PacketQueuePut(TCustomPlayer* player, TPacketQueue* q, AVPacket* packet) {
  const bool flush = IsFlushPacket(player, packet);
  // A drain packet carries no data and stays without a buffer.
  if (!flush && packet->data && ff::av_packet_make_refcounted(packet) < 0) {
    // The caller never has to clean up after a failed put. The flush packet is exempt because it
    // belongs to the player and is put again at every start.
    ff::av_packet_unref(packet);
    return -1;
  }
  player->FSDL.SDL_mutexP(q->Mutex);
  const int ret = PutLocked(player, q, packet);
  player->FSDL.SDL_mutexV(q->Mutex);
  if (ret < 0 && !flush) ff::av_packet_unref(packet);
  return ret;
}

int PacketQueuePutNull(TCustomPlayer* player, TPacketQueue* q, int streamIndex) {
  AVPacket packet;
  std::memset(&packet, 0, sizeof(packet));
  packet.pts = packet.dts = AV_NOPTS_VALUE;
  packet.pos = -1;
  packet.stream_index = streamIndex;
  return PacketQueuePut(player, q, &packet);
}

void PacketQueueFlush(TCustomPlayer* player, TPacketQueue* q) {
  player->FSDL.SDL_mutexP(q->Mutex);
  for (TPacketNode* node = q->First; node;) {
    TPacketNode* next = node->Next;
    ff::av_packet_unref(&node->Packet);
    ff::av_freep(&node);
    node = next;
  }
  q->First = q->Last = nullptr;
  StoreShared(q->Count, 0);
  StoreShared(q->Size, 0);
  player->FSDL.SDL_mutexV(q->Mutex);
}

void PacketQueueDestroy(TCustomPlayer* player, TPacketQueue* q) {
  if (!q->Mutex) return;
  // Flushing locks the mutex, so it must precede the destruction; no other thread may still be
  // using the queue.
  PacketQueueFlush(player, q);
  player->FSDL.SDL_DestroyMutex(q->Mutex);
  player->FSDL.SDL_DestroyCond(q->Cond);
  q->Mutex = nullptr;
  q->Cond = nullptr;
}

void PacketQueueAbort(TCustomPlayer* player, TPacketQueue* q) {
  player->FSDL.SDL_mutexP(q->Mutex);
  StoreShared(q->AbortRequest, 1);
  player->FSDL.SDL_CondSignal(q->Cond);
  player->FSDL.SDL_mutexV(q->Mutex);
}

void PacketQueueStart(TCustomPlayer* player, TPacketQueue* q) {
  player->FSDL.SDL_mutexP(q->Mutex);
  StoreShared(q->AbortRequest, 0);
  // PutLocked is called directly because the mutex is already held, and only after the stop is
  // cleared, since it refuses packets while AbortRequest is set.
  PutLocked(player, q, &player->FFlushPacket);
  player->FSDL.SDL_mutexV(q->Mutex);
}

int PacketQueueGet(TCustomPlayer* player, TPacketQueue* q, AVPacket* packet, bool block,
                   int32_t* serial) {
  int ret;
  player->FSDL.SDL_mutexP(q->Mutex);
  for (;;) {
    if (q->AbortRequest) {
      ret = -1;
      break;
    }
    if (TPacketNode* node = q->First) {
      q->First = node->Next;
      if (!q->First) q->Last = nullptr;
      StoreShared(q->Count, q->Count - 1);
      StoreShared(q->Size, q->Size - (node->Packet.size + kPacketNodeOverhead));
      *packet = node->Packet;
      if (serial) *serial = node->Serial;
      // Only the node is freed: the packet's buffers now belong to the caller, who must
      // unreference them.
      ff::av_free(node);
      ret = 1;
      break;
    }
    if (!block) {
      ret = 0;
      break;
    }
    // The wait releases the mutex while sleeping and holds it again on return; the loop then
    // rechecks both the stop and the list, as a wake-up alone promises no packet.
    player->FSDL.SDL_CondWait(q->Cond, q->Mutex);
  }
  player->FSDL.SDL_mutexV(q->Mutex);
  return ret;
}
