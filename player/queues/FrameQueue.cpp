// Frame queue operations; see FrameQueue.h.
#include "player/queues/FrameQueue.h"

#include <algorithm>
#include <cstring>

#include "ffruntime/AVCodecBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/SDLMutexLock.h"
#include "player/base/SharedAccess.h"

namespace {

// Passes decoded frames through a ring of reusable slots. The producer waits for room, fills the
// slot at WriteIndex and pushes it; the consumer peeks, uses the frame and moves on. With KeepLast
// the frame shown last stays in its slot and in Count, and ReadIndexShown tells the peeks to look
// one slot further. The mutex covers Count and the waits, while slot contents are handed over by
// the change of Count. Aborting the packet queue ends the waits once this queue is signalled too.
bool Aborted(const TFrameQueue* f) { return LoadShared(f->Packets->AbortRequest) != 0; }

}  // namespace

int FrameQueueInit(const TPlaybackContext* context, TFrameQueue* f, TPacketQueue* packets,
                   int maxSize, int keepLast) {
  // Zeroing lets FrameQueueDestroy clean up after a failure halfway: MaxSize is still 0 or the
  // unallocated frames are null.
  std::memset(f, 0, sizeof(*f));
  f->Context = context;
  if (!(f->Mutex = context->SDL.SDL_CreateMutex())) return AVERROR(ENOMEM);
  if (!(f->Cond = context->SDL.SDL_CreateCond())) return AVERROR(ENOMEM);
  f->Packets = packets;
  f->MaxSize = std::min(maxSize, kFrameQueueSlots);
  f->KeepLast = keepLast ? 1 : 0;
  for (int i = 0; i < f->MaxSize; i++)
    if (!(f->Frames[i].Frame = ff::av_frame_alloc())) return AVERROR(ENOMEM);
  return 0;
}

// Drops the contents but keeps the AVFrame and the overlay, so the slot can be filled again.
void FrameQueueUnrefItem(TQueuedFrame* slot) {
  ff::av_frame_unref(slot->Frame);
  ff::avsubtitle_free(&slot->Subtitle);
}

void FrameQueueDestroy(TFrameQueue* f) {
  for (int i = 0; i < f->MaxSize; i++) {
    TQueuedFrame* slot = &f->Frames[i];
    if (slot->Frame) FrameQueueUnrefItem(slot);
    ff::av_frame_free(&slot->Frame);
    if (slot->Overlay) f->Context->SDL.SDL_FreeYUVOverlay(slot->Overlay);
    slot->Overlay = nullptr;
  }
  if (f->Mutex) f->Context->SDL.SDL_DestroyMutex(f->Mutex);
  if (f->Cond) f->Context->SDL.SDL_DestroyCond(f->Cond);
  f->Mutex = nullptr;
  f->Cond = nullptr;
}

// Needed after a packet queue abort, which signals that queue's own condition and not this one.
void FrameQueueSignal(TFrameQueue* f) {
  TSDLMutexLock lock(f->Context->SDL, f->Mutex);
  f->Context->SDL.SDL_CondSignal(f->Cond);
}

TQueuedFrame* FrameQueuePeek(TFrameQueue* f) {
  // The kept frame is skipped and the index wraps: with MaxSize 3, ReadIndex 2 and ReadIndexShown
  // 1 this is slot (2 + 1) % 3 = 0.
  return &f->Frames[(f->ReadIndex + f->ReadIndexShown) % f->MaxSize];
}

TQueuedFrame* FrameQueuePeekNext(TFrameQueue* f) {
  return &f->Frames[(f->ReadIndex + f->ReadIndexShown + 1) % f->MaxSize];
}

TQueuedFrame* FrameQueuePeekLast(TFrameQueue* f) { return &f->Frames[f->ReadIndex]; }

TQueuedFrame* FrameQueuePeekWritable(TFrameQueue* f) {
  {
    TSDLMutexLock lock(f->Context->SDL, f->Mutex);
    while (f->Count >= f->MaxSize && !Aborted(f)) f->Context->SDL.SDL_CondWait(f->Cond, f->Mutex);
  }
  if (Aborted(f)) return nullptr;
  // Nothing is reserved here: the slot counts as taken from FrameQueuePush on.
  return &f->Frames[f->WriteIndex];
}

TQueuedFrame* FrameQueuePeekReadable(TFrameQueue* f) {
  return FrameQueuePeekReadableUnlessDrained(f, nullptr);
}

TQueuedFrame* FrameQueuePeekReadableUnlessDrained(TFrameQueue* f, const int32_t* finished) {
  auto drained = [f, finished] {
    return finished && LoadShared(*finished) == LoadShared(f->Packets->Serial);
  };
  bool empty;
  {
    TSDLMutexLock lock(f->Context->SDL, f->Mutex);
    // The value of empty found under the lock also decides the result below, so frames left in the
    // queue are still handed out after the decoder has drained.
    while ((empty = f->Count - f->ReadIndexShown <= 0) && !Aborted(f) && !drained())
      f->Context->SDL.SDL_CondWait(f->Cond, f->Mutex);
  }
  if (Aborted(f) || empty) return nullptr;
  return FrameQueuePeek(f);
}

void FrameQueuePush(TFrameQueue* f) {
  // Moved without the lock, as this index belongs to the producer. The slot must be complete by
  // now: raising Count hands it to the consumer.
  if (++f->WriteIndex == f->MaxSize) f->WriteIndex = 0;
  TSDLMutexLock lock(f->Context->SDL, f->Mutex);
  StoreShared(f->Count, f->Count + 1);
  f->Context->SDL.SDL_CondSignal(f->Cond);
}

// With KeepLast the first call leaves Count alone and sets ReadIndexShown, so of 2 frames 1
// remains. Later calls release the frame at ReadIndex, and the one just shown becomes the kept
// one, because ReadIndexShown stays 1.
void FrameQueueNext(TFrameQueue* f) {
  if (f->KeepLast && !f->ReadIndexShown) {
    StoreShared(f->ReadIndexShown, 1);
    return;
  }
  // Released before Count drops, since from then on the producer may fill the slot.
  FrameQueueUnrefItem(&f->Frames[f->ReadIndex]);
  if (++f->ReadIndex == f->MaxSize) f->ReadIndex = 0;
  TSDLMutexLock lock(f->Context->SDL, f->Mutex);
  StoreShared(f->Count, f->Count - 1);
  f->Context->SDL.SDL_CondSignal(f->Cond);
}

int FrameQueuePrev(TFrameQueue* f) {
  const int shown = f->ReadIndexShown;
  StoreShared(f->ReadIndexShown, 0);
  return shown;
}

// Also read by other threads than the consumer (the end-of-playback check): both fields whole.
int FrameQueueRemaining(const TFrameQueue* f) {
  return LoadShared(f->Count) - LoadShared(f->ReadIndexShown);
}
