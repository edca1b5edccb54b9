// Queue picture: the video decoder thread's hand-over of one decoded picture to the play thread.
// It waits for a free slot of the picture queue, has the play thread (re)create the slot's YV12
// overlay when the picture's size changed (the allocation event; the decoder thread never calls
// SDL video; the first one is asked for before the first picture is decoded), copies or converts
// the picture into the overlay (flipped when asked), runs the owner's video and frame hooks (the
// playback's events) on it and pushes the slot, which also holds a reference to the picture for the
// ring of the last pictures. Video decoder thread.
#pragma once

#include <cstdint>

#include "ffruntime/FFUtils.h"
#include "player/base/PlaybackData.h"

struct TPlaybackContext;

// 0 (also when the slot has no overlay and the picture is skipped), or -1 when the picture
// queue is aborted or the picture cannot be converted.
int QueuePicture(TPlaybackState* is, AVFrame* frame, double pts, double duration, int64_t pos,
                 int serial);

// Video decoder thread, before its first picture: asks the play thread for the video surface
// and the next slot's overlay at the stream's picture size, so that they are made while the
// picture decodes. A picture of another size or shape later gets its own overlay as usual.
void RequestFirstOverlay(TPlaybackState* is, int width, int height, AVRational sar);

// Fills the slot's locked overlay (of the slot's size) from frame, flipped when asked, and runs
// the video and frame hooks on it; false when the picture cannot be converted. The video decoder
// thread, or the play thread showing a picture of the ring again (PictureRing.h), which never
// does so while a hook or the scaler is in use.
bool FillOverlay(TPlaybackState* is, AVFrame* frame, TQueuedFrame* slot, double pts);

// An overlay's planes as a YUV 4:2:0 picture: Y, U, V are the overlay's planes 0, 2, 1 (YV12
// stores V before U). The overlay must be locked.
TAVPicture OverlayPicture(const SDL_Overlay* overlay);

// Inside a catch block: logs prefix and the message of the exception being handled at llError
// (the hooks' and the decoder threads' failures never pass a thread's boundary).
void LogCaughtException(const TPlaybackContext& context, const char* prefix);
