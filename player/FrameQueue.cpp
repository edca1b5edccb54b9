// Frame queue operations; see FrameQueue.h.
#include "player/FrameQueue.h"

#include <algorithm>
#include <cstring>

#include "ffruntime/AVCodecBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "player/ROZorada.h"
#include "player/SharedAccess.h"

namespace {


// Passes decoded items from one writer to one reader through a ring of reusable slots. The writer
// waits for a free slot, fills it and pushes it; the reader peeks and then moves on, which frees
// the slot. Count includes the slot kept after showing, and ReadIndexShown tells whether there is
// one. The indices change outside the mutex, so each side must stay on a single thread at a time.
// An abort of the packet queue ends both waits once the condition is signalled.
bool Aborted(const TFrameQueue* f) { return LoadShared(f->Packets->AbortRequest) != 0; }

}  // namespace

// A failure returns at once and leaves what was already created in the queue; FrameQueueDestroy
// copes with the null handles and frames.
int FrameQueueInit(TCustomPlayer* player, TFrameQueue* f, TPacketQueue* packets, int maxSize,
                   int keepLast) {
  std::memset(f, 0, sizeof(*f));
  if (!(f->Mutex = player->FSDL.SDL_CreateMutex())) return AVERROR(ENOMEM);
  if (!(f->Cond = player->FSDL.SDL_CreateCond())) return AVERROR(ENOMEM);
  f->Packets = packets;
  f->MaxSize = std::min(maxSize, kFrameQueueSlots);
  f->KeepLast = keepLast ? 1 : 0;
  for (int i = 0; i < f->MaxSize; i++)
    if (!(f->Frames[i].Frame = ff::av_frame_alloc())) return AVERROR(ENOMEM);
  return 0;
}

void FrameQueueUnrefItem(TQueuedFrame* slot) {
  ff::av_frame_unref(slot->Frame);
  ff::avsubtitle_free(&slot->Subtitle);
}

void FrameQueueDestroy(TCustomPlayer* player, TFrameQueue* f) {
  for (int i = 0; i < f->MaxSize; i++) {
    TQueuedFrame* slot = &f->Frames[i];
    if (slot->Frame) FrameQueueUnrefItem(slot);
    ff::av_frame_free(&slot->Frame);
    if (slot->Overlay) player->FSDL.SDL_FreeYUVOverlay(slot->Overlay);
    slot->Overlay = nullptr;
  }
  if (f->Mutex) player->FSDL.SDL_DestroyMutex(f->Mutex);
  if (f->Cond) player->FSDL.SDL_DestroyCond(f->Cond);
  f->Mutex = nullptr;
  f->Cond = nullptr;
}

// Change the abort flag or finished serial before calling this: taking the mutex keeps the signal
// from falling between a waiter's test and its wait.
void FrameQueueSignal(TCustomPlayer* player, TFrameQueue* f) {
  player->FSDL.SDL_mutexP(f->Mutex);
  player->FSDL.SDL_CondSignal(f->Cond);
  player->FSDL.SDL_mutexV(f->Mutex);
}

// Does not check that an item is there. With 3 slots, ReadIndex 2 and a shown picture kept, this
// is slot 0, the next one slot 1 and the last one slot 2.
TQueuedFrame* FrameQueuePeek(TFrameQueue* f) {
  return &f->Frames[(f->ReadIndex + f->ReadIndexShown) % f->MaxSize];
}

TQueuedFrame* FrameQueuePeekNext(TFrameQueue* f) {
  return &f->Frames[(f->ReadIndex + f->ReadIndexShown + 1) % f->MaxSize];
}

TQueuedFrame* FrameQueuePeekLast(TFrameQueue* f) { return &f->Frames[f->ReadIndex]; }

TQueuedFrame* FrameQueuePeekWritable(TCustomPlayer* player, TFrameQueue* f) {
  player->FSDL.SDL_mutexP(f->Mutex);
  while (f->Count >= f->MaxSize && !Aborted(f)) player->FSDL.SDL_CondWait(f->Cond, f->Mutex);
  player->FSDL.SDL_mutexV(f->Mutex);
  if (Aborted(f)) return nullptr;
  return &f->Frames[f->WriteIndex];
}

TQueuedFrame* FrameQueuePeekReadable(TCustomPlayer* player, TFrameQueue* f) {
  return FrameQueuePeekReadableUnlessDrained(player, f, nullptr);
}

TQueuedFrame* FrameQueuePeekReadableUnlessDrained(TCustomPlayer* player, TFrameQueue* f,
                                                  const int32_t* finished) {
  auto drained = [f, finished] {
    return finished && LoadShared(*finished) == LoadShared(f->Packets->Serial);
  };
  player->FSDL.SDL_mutexP(f->Mutex);
  bool empty;
  // The emptiness test runs first, so an item still queued is returned even when the decoder has
  // finished the current serial.
  while ((empty = f->Count - f->ReadIndexShown <= 0) && !Aborted(f) && !drained())
    player->FSDL.SDL_CondWait(f->Cond, f->Mutex);
  player->FSDL.SDL_mutexV(f->Mutex);
  if (Aborted(f) || empty) return nullptr;
  return FrameQueuePeek(f);
}

void FrameQueuePush(TCustomPlayer* player, TFrameQueue* f) {
  if (++f->WriteIndex == f->MaxSize) f->WriteIndex = 0;
  player->FSDL.SDL_mutexP(f->Mutex);
  StoreShared(f->Count, f->Count + 1);
  player->FSDL.SDL_CondSignal(f->Cond);
  player->FSDL.SDL_mutexV(f->Mutex);
}

void FrameQueueNext(TCustomPlayer* player, TFrameQueue* f) {
  // The first call after a start only marks the slot as shown. With Count 2, Remaining drops to 1;
  // the next call releases that slot, and Remaining becomes 0 with one slot kept.
  if (f->KeepLast && !f->ReadIndexShown) {
    StoreShared(f->ReadIndexShown, 1);
    return;
  }
  // Must come before Count drops, as the writer may then refill this slot.
  FrameQueueUnrefItem(&f->Frames[f->ReadIndex]);
  if (++f->ReadIndex == f->MaxSize) f->ReadIndex = 0;
  player->FSDL.SDL_mutexP(f->Mutex);
  StoreShared(f->Count, f->Count - 1);
  player->FSDL.SDL_CondSignal(f->Cond);
  player->FSDL.SDL_mutexV(f->Mutex);
}

// Makes the kept slot the next to read again; a following FrameQueueNext marks it shown without
// releasing it. Returns 0 if none was kept.
int FrameQueuePrev(TFrameQueue* f) {
  const int shown = f->ReadIndexShown;
  StoreShared(f->ReadIndexShown, 0);
  return shown;
}

// Also read by other threads than the consumer (the end-of-playback check): both fields whole.
int FrameQueueRemaining(const TFrameQueue* f) {
  return LoadShared(f->Count) - LoadShared(f->ReadIndexShown);
}
