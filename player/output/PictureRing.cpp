// The ring of the last decoded pictures; see PictureRing.h.
#include "player/output/PictureRing.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>

#include "ffruntime/AVUtilBinding.h"
#include "player/decode/PictureIndex.h"
#include "player/base/PlaybackData.h"
#include "player/base/SharedAccess.h"
#include "player/output/VideoSurface.h"

namespace {

// True when every plane of frame lies inside one of its buffers.
bool PlanesInBuffers(const AVFrame* frame) {
  for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame->data[plane]; plane++) {
    bool inside = false;
    for (int i = 0; i < AV_NUM_DATA_POINTERS && frame->buf[i] && !inside; i++) {
      const uint8_t* start = frame->buf[i]->data;
      inside = frame->data[plane] >= start && frame->data[plane] < start + frame->buf[i]->size;
    }
    if (!inside) return false;
  }
  // A frame that owns no buffer is refused as well, so its callers copy the pixels instead of
  // referring to memory they cannot keep alive.
  return frame->buf[0] != nullptr;
}

// The memory a kept picture holds: the size of every buffer it refers to (with the padding and
// alignment of its maker's buffers, more than the bare planes).
int64_t HeldBytes(const AVFrame* frame) {
  int64_t bytes = 0;
  for (int i = 0; i < AV_NUM_DATA_POINTERS && frame->buf[i]; i++) bytes += frame->buf[i]->size;
  for (int i = 0; i < frame->nb_extended_buf; i++) bytes += frame->extended_buf[i]->size;
  return bytes;
}

// Format and size are set first because av_frame_get_buffer lays out the planes from them. A
// failure empties dst again, so no half-made picture gets out.
bool CopyPicture(AVFrame* dst, const AVFrame* src) {
  dst->format = src->format;
  dst->width = src->width;
  dst->height = src->height;
  if (ff::av_frame_get_buffer(dst, 0) < 0 || ff::av_frame_copy_props(dst, src) < 0) {
    ff::av_frame_unref(dst);
    return false;
  }
  ff::av_image_copy(dst->data, dst->linesize, const_cast<const uint8_t**>(src->data), src->linesize,
                    static_cast<AVPixelFormat>(src->format), src->width, src->height);
  return true;
}

}  // namespace

bool HoldPicture(AVFrame* dst, const AVFrame* src) {
  ff::av_frame_unref(dst);
  if (PlanesInBuffers(src)) return ff::av_frame_ref(dst, src) >= 0;
  return CopyPicture(dst, src);
}

TPictureRing::~TPictureRing() { ClearLocked(); }

// FSerial stays as it was, so pictures of an older generation are still refused by an emptied
// ring.
void TPictureRing::ClearLocked() {
  for (TEntry& entry : FEntries) ff::av_frame_free(&entry.Frame);
  FEntries.clear();
  FBytes = 0;
  FShown = -1;
}

int TPictureRing::CapacityFor(int format, int width, int height) const {
  // Alignment 1 gives the bare planes, an upper estimate of the count: 1920x1080 4:2:0 takes
  // 3110400 bytes, so 64 MiB gives 21. Keep then counts the real buffers and may hold fewer.
  const int bytes =
      ff::av_image_get_buffer_size(static_cast<AVPixelFormat>(format), width, height, 1);
  if (bytes <= 0) return 0;
  const int64_t pictures = std::min<int64_t>(FBudget / bytes, kMaxRingPictures);
  return pictures >= 2 ? static_cast<int>(pictures) : 0;
}

void TPictureRing::Keep(AVFrame* frame, double pts, double duration, int64_t number, int32_t serial,
                        bool shown) {
  if (FBudget <= 0 || !frame->data[0] || number < 0) return;
  rtl::TLockGuard lock(FLock);
  if (serial < FSerial) return;
  const TEntry* newest = FEntries.empty() ? nullptr : &FEntries.back();
  const bool resized =
      newest && (newest->Frame->width != frame->width || newest->Frame->height != frame->height ||
                 newest->Frame->format != frame->format);
  // Numbers must rise strictly, since TakeStep finds a neighbour by index; a repeated number
  // therefore also restarts the ring.
  if (serial != FSerial || resized || (newest && number <= newest->Number)) {
    ClearLocked();
    FSerial = serial;
  }
  // Computed only for an empty ring: a change of size or format has just cleared it, so one
  // capacity holds for all entries.
  if (FEntries.empty()) FCapacity = CapacityFor(frame->format, frame->width, frame->height);
  if (FCapacity < 2) return;
  AVFrame* kept = ff::av_frame_alloc();
  if (!kept) return;
  if (PlanesInBuffers(frame)) {
    ff::av_frame_move_ref(kept, frame);
  } else if (!CopyPicture(kept, frame)) {
    ff::av_frame_free(&kept);
    return;
  }
  // The budget counts the bytes the pictures really hold, the newest one included.
  const int64_t bytes = HeldBytes(kept);
  // Evicts from the oldest end until the new picture fits both limits. Each removal shifts the
  // indexes, so FShown follows; when the entry on screen itself goes, 0 becomes -1 and steps from
  // the ring are declined.
  while (!FEntries.empty() &&
         (static_cast<int>(FEntries.size()) >= FCapacity || FBytes + bytes > FBudget)) {
    FBytes -= FEntries.front().Bytes;
    ff::av_frame_free(&FEntries.front().Frame);
    FEntries.pop_front();
    if (FShown >= 0) FShown--;
  }
  // CapacityFor may have allowed two pictures by their bare planes while the padded buffers do not
  // fit. The new picture is not yet an entry, so ClearLocked would not free it.
  if (bytes * 2 > FBudget) {  // fewer than two such pictures fit: none is kept
    ff::av_frame_free(&kept);
    ClearLocked();
    return;
  }
  FEntries.push_back({kept, pts, duration, number, bytes});
  FBytes += bytes;
  if (shown) FShown = static_cast<int>(FEntries.size()) - 1;
}

bool TPictureRing::TakeStep(bool forward, int32_t serial, double shownPts, int width, int height,
                            AVFrame* picture, TRingStep* step) {
  rtl::TLockGuard lock(FLock);
  // Exact comparison of the times works because the slot and the entry carry the same unchanged
  // value.
  if (serial != FSerial || FShown < 0 || FEntries[FShown].Pts != shownPts) return false;
  const int next = FShown + (forward ? 1 : -1);
  if (next < 0 || next >= static_cast<int>(FEntries.size())) return false;
  const TEntry& entry = FEntries[next];
  // With 7 and 9 as neighbours, a step back from 9 wants 8 and is declined.
  if (entry.Number != FEntries[FShown].Number + (forward ? 1 : -1)) return false;  // a gap
  // The slot's size was rounded by EvenDown when the picture was queued, so the frame's size is
  // rounded likewise before comparing.
  if (EvenDown(entry.Frame->width) != width || EvenDown(entry.Frame->height) != height)
    return false;
  // The caller's own reference keeps the pixels alive if the entry is evicted after the lock is
  // released. FShown moves only once it is taken.
  if (ff::av_frame_ref(picture, entry.Frame) < 0) return false;
  FShown = next;
  step->Pts = entry.Pts;
  step->Duration = entry.Duration;
  return true;
}

bool TPictureRing::ShowsOlderPicture(int32_t serial) {
  rtl::TLockGuard lock(FLock);
  // With five entries and FShown 4 the newest is on screen; one step back makes it 3, and 4 < 5
  // holds.
  return serial == FSerial && FShown >= 0 && FShown + 1 < static_cast<int>(FEntries.size());
}

int TPictureRing::Count() {
  rtl::TLockGuard lock(FLock);
  return static_cast<int>(FEntries.size());
}

int64_t TPictureRing::Bytes() {
  rtl::TLockGuard lock(FLock);
  return FBytes;
}

void KeepPassedPicture(TPlaybackState* is, TQueuedFrame* vp, bool shown) {
  // A slot left over from before a seek is dropped here, ahead of the picture number lookup.
  if (!is->PictureRing || vp->Serial != LoadShared(is->VideoPackets.Serial)) return;
  is->PictureRing->Keep(vp->Frame, vp->Pts, vp->Duration, PictureNumberAt(is, vp->Pts), vp->Serial,
                        shown);
}
