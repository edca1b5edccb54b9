// Queue picture and the picture hooks; see QueuePicture.h.
#include "player/output/QueuePicture.h"

#include <cmath>
#include <cstring>
#include <exception>

#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/SDLMutexLock.h"
#include "ffruntime/SwScaleBinding.h"
#include "player/queues/FrameQueue.h"
#include "player/decode/PictureRange.h"
#include "player/output/PictureRing.h"
#include "player/clock/PlaybackClock.h"
#include "player/base/PlaybackContext.h"
#include "player/base/SharedAccess.h"
#include "player/base/UserEvents.h"
#include "player/output/VideoOutput.h"
#include "player/output/VideoSurface.h"
#include "rtl/Exception.h"

namespace {

constexpr uint32_t kAllocationWaitMs = 100;  // bounded waits: an abort is noticed in any case

bool VideoAborted(const TPlaybackState* is) { return LoadShared(is->VideoPackets.AbortRequest); }

// Asks the play thread for an overlay of the slot's new size and shape; does not wait.
void RequestOverlay(TPlaybackState* is, TQueuedFrame* slot, int width, int height, AVRational sar) {
  {
    TSDLMutexLock lock(is->Context->SDL, is->PictureQueue.Mutex);
    StoreShared(slot->Allocated, 0);
    StoreShared(slot->AllocFailed, 0);
  }
  slot->Width = width;
  slot->Height = height;
  slot->Sar = sar;
  PostUserEvent(is, kAllocateEvent);
}

// Waits for the overlay asked for. After an abort the wait goes on only while the play thread
// holds the request (it took the event and is creating the overlay), so that the slot is never
// torn down under it. False when aborted or when the overlay could not be made.
bool AwaitOverlay(TPlaybackState* is, TQueuedFrame* slot) {
  TFrameQueue* f = &is->PictureQueue;
  const TSDLFunctionTable& sdl = is->Context->SDL;
  TSDLMutexLock lock(sdl, f->Mutex);
  while (!slot->Allocated && !slot->AllocFailed && !VideoAborted(is))
    sdl.SDL_CondWaitTimeout(f->Cond, f->Mutex, kAllocationWaitMs);
  if (VideoAborted(is)) {
    SDL_Event pending;
    if (sdl.SDL_PeepEvents(&pending, 1, SDL_GETEVENT, SDL_EVENTMASK(kAllocateEvent)) != 1)
      while (!slot->Allocated && !slot->AllocFailed && !LoadShared(is->AbortRequest))
        sdl.SDL_CondWaitTimeout(f->Cond, f->Mutex, kAllocationWaitMs);
  }
  return !slot->AllocFailed && !VideoAborted(is);
}

bool SameRatio(AVRational a, AVRational b) { return a.num == b.num && a.den == b.den; }

// Points the first three planes at their last lines with negated line sizes, so that copying
// the frame turns it upside down; Restore puts the frame back.
class TVerticalFlip {
 public:
  TVerticalFlip(AVFrame* frame, int height, bool active) : FFrame(frame), FActive(active) {
    if (!FActive) return;
    std::memcpy(FData, frame->data, sizeof(FData));
    std::memcpy(FLinesize, frame->linesize, sizeof(FLinesize));
    for (int plane = 0; plane < 3; plane++) {
      if (!frame->data[plane]) continue;
      const int lines = plane == 0 ? height : height / 2;
      frame->data[plane] += static_cast<ptrdiff_t>(frame->linesize[plane]) * (lines - 1);
      frame->linesize[plane] = -frame->linesize[plane];
    }
  }
  ~TVerticalFlip() {
    if (!FActive) return;
    std::memcpy(FFrame->data, FData, sizeof(FData));
    std::memcpy(FFrame->linesize, FLinesize, sizeof(FLinesize));
  }
  TVerticalFlip(const TVerticalFlip&) = delete;
  TVerticalFlip& operator=(const TVerticalFlip&) = delete;

 private:
  AVFrame* FFrame;
  bool FActive;
  uint8_t* FData[4];
  int FLinesize[4];
};

// The video hook: the owner edits the picture as a bitmap; true when the edited bitmap was
// written into destination.
bool RunVideoHook(TPlaybackState* is, const TAVPicture& source, AVPixelFormat format, int width,
                  int height, const TAVPicture& destination, double pts) {
  const TPlaybackContext& context = *is->Context;
  if (!context.Events->VideoHookActive()) return false;
  TFormatConverter& converter = *context.Video->HookConverter;
  if (!converter.PictureToBitmap(source, format, width, height, true)) {
    context.Log(llError, "%s", converter.ErrorText().c_str());
    return false;
  }
  rtl::TBitmap& bitmap = converter.Bitmap();
  bool update = true;
  bitmap.CanvasLock();
  const bool called = context.Events->RunVideoHook(&bitmap, PositionMicroseconds(is, pts), &update);
  bitmap.CanvasUnlock();
  if (!called || !update) return false;
  converter.CopyFromBitmap();
  if (!converter.BitmapToPicture(destination, AV_PIX_FMT_YUV420P, width, height)) {
    context.Log(llError, "%s", converter.ErrorText().c_str());
    return false;
  }
  return true;
}

void RunFrameHook(TPlaybackState* is, TAVPicture* picture, int width, int height, double pts) {
  IPlaybackEvents& events = *is->Context->Events;
  if (!events.FrameHookActive()) return;
  events.RunFrameHook(picture, AV_PIX_FMT_YUV420P, width, height, PositionMicroseconds(is, pts));
}

// Converts a picture that bypassed the filter graph with the state's cached scaler.
bool ScaleIntoOverlay(TPlaybackState* is, const AVFrame* frame, const TAVPicture& overlay,
                      int width, int height) {
  const TPlaybackContext& context = *is->Context;
  is->ScaleContext = ff::sws_getCachedContext(
      is->ScaleContext, width, height, static_cast<AVPixelFormat>(frame->format), width, height,
      AV_PIX_FMT_YUV420P, static_cast<int>(context.Settings.SwsFlags), nullptr, nullptr, nullptr);
  if (!is->ScaleContext) {
    context.ReportError("Cannot initialize the conversion context.", false);
    return false;
  }
  ff::sws_scale(is->ScaleContext, frame->data, frame->linesize, 0, height, overlay.data.data(),
                overlay.linesize.data());
  return true;
}

// Repeats the last pixel of every line up to the pitch, so that a scaler reading past the
// picture's width sees no garbage.
void DuplicateRightBorder(const SDL_Overlay* overlay, int width, int height) {
  for (int plane = 0; plane < overlay->planes && plane < 3; plane++) {
    const int w = plane == 0 ? width : width / 2;
    const int h = plane == 0 ? height : height / 2;
    const int pitch = overlay->pitches[plane];
    if (pitch <= w || w <= 0) continue;
    uint8_t* line = overlay->pixels[plane];
    for (int y = 0; y < h; y++, line += pitch) std::memset(line + w, line[w - 1], pitch - w);
  }
}

}  // namespace

bool FillOverlay(TPlaybackState* is, AVFrame* frame, TQueuedFrame* slot, double pts) {
  const TPlaybackSettings& settings = is->Context->Settings;
  TAVPicture overlay = OverlayPicture(slot->Overlay);
  const AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
  const int width = slot->Width;
  const int height = slot->Height;
  TVerticalFlip flip(frame, height, settings.VerticalFlip);
  const TAVPicture source = PictureOf(frame);
  bool hooked = false;  // the video hook's bitmap, converted back in limited range, was written
  if (!settings.NoVideoFilters) {
    ff::av_image_copy(overlay.data.data(), overlay.linesize.data(),
                      const_cast<const uint8_t**>(frame->data), frame->linesize, format, width,
                      height);
    hooked = RunVideoHook(is, source, format, width, height, overlay, pts);
  } else if (!(hooked = RunVideoHook(is, source, format, width, height, overlay, pts)) &&
             !ScaleIntoOverlay(is, frame, overlay, width, height)) {
    return false;
  }
  RunFrameHook(is, &overlay, width, height, pts);
  bool fullRange = !hooked && KeepsFullRange(frame);
  // SDL's software overlay shows its values as full range; a hardware one expects them as video
  // has them.
  if (!fullRange && !slot->Overlay->hw_overlay) {
    ExpandToFullRange(overlay, width, height);
    fullRange = true;
  }
  StoreShared(slot->FullRange, static_cast<int32_t>(fullRange));
  DuplicateRightBorder(slot->Overlay, width, height);
  return true;
}

TAVPicture OverlayPicture(const SDL_Overlay* overlay) {
  TAVPicture picture;
  static constexpr int kPlaneOrder[3] = {0, 2, 1};
  for (int i = 0; i < 3; i++) {
    picture.data[i] = overlay->pixels[kPlaneOrder[i]];
    picture.linesize[i] = overlay->pitches[kPlaneOrder[i]];
  }
  return picture;
}

void LogCaughtException(const TPlaybackContext& context, const char* prefix) {
  try {
    throw;
  } catch (const rtl::Exception& e) {
    context.Log(llError, "%s%s", prefix, e.Message().c_str());
  } catch (const std::exception& e) {
    context.Log(llError, "%s%s", prefix, e.what());
  } catch (...) {
    context.Log(llError, "%s", prefix);
  }
}

void RequestFirstOverlay(TPlaybackState* is, int width, int height, AVRational sar) {
  TQueuedFrame* slot = &is->PictureQueue.Frames[is->PictureQueue.WriteIndex];
  if (width <= 0 || height <= 0 || slot->Overlay || slot->AllocRequested) return;
  RequestOverlay(is, slot, EvenDown(width), EvenDown(height), sar);
  slot->AllocRequested = 1;
}

int QueuePicture(TPlaybackState* is, AVFrame* frame, double pts, double duration, int64_t pos,
                 int serial) {
  TFrameQueue* f = &is->PictureQueue;
  TQueuedFrame* slot = FrameQueuePeekWritable(f);
  if (!slot) return -1;
  const int width = EvenDown(frame->width);
  const int height = EvenDown(frame->height);
  bool shapeChanged = false;
  if (slot->AllocRequested) {
    // Asked for before this picture was decoded: used when the picture has that shape.
    slot->AllocRequested = 0;
    if (!AwaitOverlay(is, slot)) return -1;
    shapeChanged = !SameRatio(slot->Sar, frame->sample_aspect_ratio);
  }
  slot->Sar = frame->sample_aspect_ratio;
  if (!slot->Overlay || !LoadShared(slot->Allocated) || slot->Width != width ||
      slot->Height != height || shapeChanged) {
    RequestOverlay(is, slot, width, height, frame->sample_aspect_ratio);
    if (!AwaitOverlay(is, slot)) return -1;
  }
  if (!slot->Overlay) return 0;
  is->Context->SDL.SDL_LockYUVOverlay(slot->Overlay);
  const bool filled = FillOverlay(is, frame, slot, pts);
  is->Context->SDL.SDL_UnlockYUVOverlay(slot->Overlay);
  if (!filled) return -1;
  StoreShared(slot->HoldsPicture, 1);
  // The slot keeps the picture for the ring of the last pictures, which takes it when it leaves.
  if (is->PictureRing && is->PictureRing->Enabled()) HoldPicture(slot->Frame, frame);
  slot->Pts = pts;
  slot->Duration = duration;
  slot->Pos = pos;
  slot->Serial = serial;
  FrameQueuePush(f);
  StoreShared(is->PicturesSinceSeek, LoadShared(is->PicturesSinceSeek) + 1);
  return 0;
}
