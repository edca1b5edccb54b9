// The video surface, display rectangles, borders and overlay allocation; see VideoSurface.h.
#include "player/output/VideoSurface.h"

#include <algorithm>
#include <cmath>

#include "ffruntime/FFLog.h"
#include "ffruntime/SDLMutexLock.h"
#include "player/base/PlaybackContext.h"
#include "player/base/SharedAccess.h"
#include "player/output/VideoOutput.h"
#include "rtl/SyncObjs.h"

namespace {

// Puts pictures on screen through SDL: the code picks a size for the surface, opens it, fits each
// picture into it and paints the borders left over. The default size comes from the picture and
// gives way to full-screen, resized or requested sizes. A picture slot gets its overlay after the
// surface has been brought to the chosen size, because the overlay is created for that surface.
// The outcome goes back through a flag in the slot, set under the frame queue's mutex. A window
// resize replaces the surface under the screen lock and records the new size, so that later
// openings keep it.
struct TSurfaceSize {
  int Width;
  int Height;
};

// Full-screen size; else the size of the last resize, the requested size or the host window's
// client size; else the default size from the picture.
TSurfaceSize ChooseSurfaceSize(const TPlaybackState* is) {
  const TLiveSettings& live = *is->Context->Live;
  const TVideoOutput& video = *is->Context->Video;
  TSurfaceSize size{is->DefaultWidth, is->DefaultHeight};
  if (live.FullScreen()) {
    // While the full-screen size is not known (0), the default size from the picture stays in
    // force.
    if (video.FullScreenWidth > 0) size = {video.FullScreenWidth, video.FullScreenHeight};
  } else if (is->WindowResized) {
    // A size the window was resized to wins over the requested size; otherwise the next opening
    // would undo the resize.
    size = {is->WindowWidth, is->WindowHeight};
  } else if (live.ScreenWidth() > 0) {
    size = {live.ScreenWidth(), live.ScreenHeight()};
  } else if (is->WindowWidth > 0 && is->WindowHeight > 0) {
    size = {is->WindowWidth, is->WindowHeight};
  }
  // Limited here, before the caller compares the size with the open surface, so that the
  // comparison uses the width that would really be asked for.
  size.Width = std::min(size.Width, kMaxSurfaceWidth);
  return size;
}

// SDL cannot make a foreign (host) window full screen; there the host does it and the surface
// only takes the full-screen size. SDL's own window gets the flag.
uint32_t VideoModeFlags(const TPlaybackContext& context) {
  if (context.Live->FullScreen() && context.Video->WindowHandle == 0)
    return kVideoModeFlags | SDL_FULLSCREEN;
  return kResizedVideoModeFlags;
}

// The surface depth: the display's own (0), but 32 bits on SDL's dummy driver (no display),
// whose own 8-bit surface can hold no YUV overlay.
constexpr int kDisplayDepth = 0;
constexpr int kDummyDriverDepth = 32;
int VideoModeDepth(const TPlaybackContext& context) {
  return context.Settings.DisableDisplay ? kDummyDriverDepth : kDisplayDepth;
}

// The distance between the overlay's first two planes, which must hold the whole luma plane.
int64_t PlaneDistance(const SDL_Overlay* overlay) {
  const auto first = reinterpret_cast<intptr_t>(overlay->pixels[0]);
  const auto second = reinterpret_cast<intptr_t>(overlay->pixels[1]);
  // The absolute value allows either plane to come first in memory.
  return std::llabs(static_cast<long long>(second - first));
}

// Measures what SDL really allocated: each row must hold the picture's width, and the luma plane
// must end before the next plane starts. A 720x576 picture with a pitch of 736 needs at least 736
// * 576 = 423936 bytes between the planes. A null overlay fails at once.
bool OverlayUsable(const TPlaybackContext& context, SDL_Overlay* overlay,
                   const TQueuedFrame* slot) {
  if (!overlay) return false;
  context.SDL.SDL_LockYUVOverlay(overlay);
  context.SDL.SDL_UnlockYUVOverlay(overlay);
  const int pitch = overlay->pitches[0];
  return pitch >= slot->Width &&
         PlaneDistance(overlay) >= static_cast<int64_t>(slot->Height) * pitch;
}

void ReportOverlayFailure(const TPlaybackContext& context, SDL_Overlay* overlay,
                          const TQueuedFrame* slot) {
  if (overlay)
    context.Log(llFatal,
                "Error: the video system does not support an image size of %dx%d pixels. Reduce "
                "the image size with the lowres setting or a scale filter.",
                slot->Width, slot->Height);
  else
    context.Log(llFatal, "SDL_CreateYUVOverlay() error: %s", context.SDL.SDL_GetError());
}

// The member pointer lets one routine report success or failure. The flag is stored and signalled
// under the queue's mutex, so a thread that tests it under that mutex before waiting cannot miss
// the wake-up.
void SetSlotFlag(const TPlaybackContext& context, TFrameQueue* f, int32_t TQueuedFrame::*flag) {
  TQueuedFrame* slot = &f->Frames[f->WriteIndex];
  TSDLMutexLock lock(context.SDL, f->Mutex);
  StoreShared(slot->*flag, 1);
  context.SDL.SDL_CondSignal(f->Cond);
}

}  // namespace

SDL_Rect ComputeDisplayRect(int left, int top, int surfaceWidth, int surfaceHeight,
                            int pictureWidth, int pictureHeight, AVRational sar,
                            double forcedRatio) {
  double ratio = forcedRatio;
  // Written as a negation so that 0, negative values and NaN all mean that no ratio is forced.
  if (!(ratio > 0)) {
    // An aspect ratio with a zero term is unknown and, like a negative one, is replaced by 1.0,
    // meaning square pixels.
    ratio = sar.num == 0 || sar.den == 0 ? 0.0 : static_cast<double>(sar.num) / sar.den;
    if (ratio <= 0) ratio = 1.0;
    // A picture without a height has no shape: drawn square.
    if (pictureWidth > 0 && pictureHeight > 0)
      ratio *= static_cast<double>(pictureWidth) / pictureHeight;
  }
  // Full height is tried first, and the width decides if that does not fit. A 1280x640 picture
  // with square pixels in an 800x600 area has ratio 2.0: height 600 would need width 1200, so the
  // width becomes 800 and the height 800 / 2.0 = 400. Centring then gives x = 0 and y = 100.
  int height = surfaceHeight;
  int width = EvenDown(static_cast<int>(std::floor(height * ratio)));
  if (width > surfaceWidth) {
    width = surfaceWidth;
    height = EvenDown(static_cast<int>(std::floor(width / ratio)));
  }
  const int x = (surfaceWidth - width) / 2;
  const int y = (surfaceHeight - height) / 2;
  SDL_Rect rect;
  rect.x = static_cast<Sint16>(left + x);
  rect.y = static_cast<Sint16>(top + y);
  // An extreme ratio can round a side down to 0; the rectangle keeps at least one pixel each way.
  rect.w = static_cast<Uint16>(std::max(width, 1));
  rect.h = static_cast<Uint16>(std::max(height, 1));
  return rect;
}

// The very wide bound leaves the height in charge, so the picture keeps its own height and the
// width follows from the aspect ratio: 720x480 with a sample aspect of 2:1 gives 1440x480.
void SetDefaultWindowSize(TPlaybackState* is, int width, int height, AVRational sar) {
  const SDL_Rect rect =
      ComputeDisplayRect(0, 0, kDefaultSizeWidthBound, height, width, height, sar, 0.0);
  is->DefaultWidth = EvenDown(rect.w);
  is->DefaultHeight = EvenDown(rect.h);
}

uint32_t BorderColour(const TPlaybackContext& context, SDL_Surface* surface) {
  const TRGBColor& c = context.Settings.BorderColor;
  return context.SDL.SDL_MapRGB(surface->format, c.R, c.G, c.B);
}

void UpdateSurfaceRect(const TPlaybackContext& context, SDL_Surface* surface, int x, int y, int w,
                       int h) {
  rtl::TCriticalSectionLock lock(context.Video->ScreenLock);
  context.SDL.SDL_UpdateRect(surface, x, y, w, h);
}

void FillRectangle(const TPlaybackContext& context, SDL_Surface* surface, int x, int y, int w,
                   int h, uint32_t colour, bool update) {
  SDL_Rect rect;
  rect.x = static_cast<Sint16>(x);
  rect.y = static_cast<Sint16>(y);
  // A negative size would wrap in the unsigned field (-1 becomes 65535) and fill far too much.
  rect.w = static_cast<Uint16>(std::max(w, 0));
  rect.h = static_cast<Uint16>(std::max(h, 0));
  context.SDL.SDL_FillRect(surface, &rect, colour);
  // SDL_UpdateRect takes four zeros as the whole screen, so an empty band must not reach it.
  if (update && w > 0 && h > 0) UpdateSurfaceRect(context, surface, x, y, w, h);
}

// The picture's position counts from the area's corner, not from the surface's. The side bands
// take the full height and the other two just the middle, so corners are not painted twice. An
// 800x600 area with a picture of 800x400 at (0, 100) gets empty side bands and bands of 100 rows
// above and below.
void FillBorder(const TPlaybackContext& context, SDL_Surface* surface, int left, int top, int width,
                int height, const SDL_Rect& picture, uint32_t colour, bool update) {
  const int leftBand = std::max<int>(picture.x, 0);
  const int rightBand = std::max(width - (picture.x + picture.w), 0);
  const int topBand = std::max<int>(picture.y, 0);
  const int bottomBand = std::max(height - (picture.y + picture.h), 0);
  const int middle = width - leftBand - rightBand;
  FillRectangle(context, surface, left, top, leftBand, height, colour, update);
  FillRectangle(context, surface, left + width - rightBand, top, rightBand, height, colour, update);
  FillRectangle(context, surface, left + leftBand, top, middle, topBand, colour, update);
  FillRectangle(context, surface, left + leftBand, top + height - bottomBand, middle, bottomBand,
                colour, update);
}

bool AwaitsFirstPicture(const TPlaybackState* is) {
  return LoadShared(is->VideoStream) && is->ShowMode == smVideo && is->LastDisplayRect.w == 0;
}

int OpenVideoSurface(TPlaybackState* is, bool force, const TQueuedFrame* slot) {
  const TPlaybackContext& context = *is->Context;
  TVideoOutput& video = *context.Video;
  // Must come before the size is chosen, since the choice falls back on this default.
  if (slot && slot->Width > 0) SetDefaultWindowSize(is, slot->Width, slot->Height, slot->Sar);
  const TSurfaceSize size = ChooseSurfaceSize(is);
  SDL_Surface* screen = video.Screen;
  // The open surface is kept when it matches both the recorded size and the chosen one; a
  // difference in either re-opens it.
  if (screen && !force && screen->w == is->Width && screen->w == size.Width &&
      screen->h == is->Height && screen->h == size.Height)
    return 0;
  screen = context.SDL.SDL_SetVideoMode(size.Width, size.Height, VideoModeDepth(context),
                                        VideoModeFlags(context));
  // Stored even when null: AllocatePicture does not look at the return value but tests Screen.
  video.Screen = screen;
  if (!screen) {
    context.ReportError(kVideoModeFailure, false);
    return -1;
  }
  if (video.WindowHandle == 0) context.SDL.SDL_WM_SetCaption(kWindowCaption, kWindowCaption);
  // Taken from the surface itself, since SDL decides the size it really grants.
  is->Width = screen->w;
  is->Height = screen->h;
  // Before the first picture of a video the window keeps what it shows (the previous file's
  // last picture): that picture's display paints the border around it, so no black window
  // comes in between.
  if (AwaitsFirstPicture(is)) return 0;
  FillRectangle(context, screen, is->XLeft, is->YTop, is->Width, is->Height,
                BorderColour(context, screen), true);
  return 0;
}

void AllocatePicture(TPlaybackState* is) {
  const TPlaybackContext& context = *is->Context;
  TVideoOutput& video = *context.Video;
  TFrameQueue* f = &is->PictureQueue;
  TQueuedFrame* slot = &f->Frames[f->WriteIndex];
  // The old overlay goes first, because the next step may replace the surface it was created for.
  if (slot->Overlay) context.SDL.SDL_FreeYUVOverlay(slot->Overlay);
  slot->Overlay = nullptr;
  OpenVideoSurface(is, false, slot);
  video.OverlayWidth = slot->Width;
  video.OverlayHeight = slot->Height;
  SDL_Overlay* overlay = video.Screen
                             ? context.SDL.SDL_CreateYUVOverlay(slot->Width, slot->Height,
                                                                SDL_YV12_OVERLAY, video.Screen)
                             : nullptr;
  if (!OverlayUsable(context, overlay, slot)) {
    ReportOverlayFailure(context, overlay, slot);
    if (overlay) context.SDL.SDL_FreeYUVOverlay(overlay);
    // Set before the close, so that the decoder thread waiting for this slot is released first.
    SetSlotFlag(context, f, &TQueuedFrame::AllocFailed);
    // The close may free the state with its context: the table is copied for the quit after it.
    const TSDLFunctionTable sdl = context.SDL;
    context.Events->ClosePlayer();
    sdl.SDL_Quit();
    return;
  }
  slot->Overlay = overlay;
  // The overlay and this mark are in place before Allocated is signalled, so the woken decoder
  // thread finds the slot complete.
  StoreShared(slot->HoldsPicture, 0);
  SetSlotFlag(context, f, &TQueuedFrame::Allocated);
}

int HandleVideoResize(TPlaybackState* is, int width, int height) {
  const TPlaybackContext& context = *is->Context;
  TVideoOutput& video = *context.Video;
  SDL_Surface* screen;
  {
    // UpdateSurfaceRect takes the same lock, so no update through it runs while the surface is
    // being exchanged.
    rtl::TCriticalSectionLock lock(video.ScreenLock);
    screen = context.SDL.SDL_SetVideoMode(std::min(width, kMaxSurfaceWidth), height,
                                          VideoModeDepth(context), kResizedVideoModeFlags);
    video.Screen = screen;
  }
  if (!screen) {
    context.Log(llFatal, "Failed to set video mode");
    return -1;
  }
  // The granted size is recorded twice: as the window's size, which ChooseSurfaceSize now prefers
  // outside full screen, and as the surface's size, so that OpenVideoSurface finds a match and
  // does not re-open it.
  is->WindowWidth = screen->w;
  is->WindowHeight = screen->h;
  is->WindowResized = 1;
  is->Width = screen->w;
  is->Height = screen->h;
  is->BackgroundPainted = 0;
  is->ForceRefresh = 1;
  return 0;
}
