// The video surface in the host's window and the overlays that hold the pictures: opening (and,
// on a window resize, re-opening) the SDL surface at the size the settings ask for, the
// rectangle a picture is drawn into with its aspect ratio kept, the borders around it, and the
// allocation of a picture slot's YV12 overlay that the video decoder thread asks for.
//
// Every function here that touches SDL video runs on the play thread, the only thread that calls
// SDL's video functions; set default window size also runs on the read thread (when it finds the
// video stream), which is why the default size fields are stored as whole values.
#pragma once

#include <cstdint>

#include "player/base/PlaybackData.h"

struct TPlaybackContext;

inline constexpr int kMaxSurfaceWidth = 16383;
inline constexpr int kDefaultSizeWidthBound = 32767;
// Hardware surface, asynchronous blit, hardware acceleration; resizable outside full screen.
inline constexpr uint32_t kVideoModeFlags = SDL_HWSURFACE | SDL_ASYNCBLIT | SDL_HWACCEL;
inline constexpr uint32_t kResizedVideoModeFlags = kVideoModeFlags | SDL_RESIZABLE;
inline constexpr const char* kWindowCaption = "ROZorada";
// Reported when no surface can be had in the window (also when the window is not there).
inline constexpr const char* kVideoModeFailure = "SDL: could not set video mode.";

// Opens the surface at the chosen size (full-screen size, requested size, or the default size
// from the picture), unless one of that size is open and force is false; fills it with the
// border colour, except while a video's first picture is awaited (AwaitsFirstPicture). slot,
// when given with a size, first sets the default size from it. 0 or -1.
int OpenVideoSurface(TPlaybackState* is, bool force, const TQueuedFrame* slot);
// Whether the playback shows a video stream's pictures and has displayed none yet. Play thread.
bool AwaitsFirstPicture(const TPlaybackState* is);
// The default surface size for a picture: its display width at its height, both even.
void SetDefaultWindowSize(TPlaybackState* is, int width, int height, AVRational sar);
// The rectangle of a picture inside the area (left, top, surfaceWidth x surfaceHeight): as large
// as fits with the picture's aspect ratio (forcedRatio > 0 replaces it), centred, even-sized.
SDL_Rect ComputeDisplayRect(int left, int top, int surfaceWidth, int surfaceHeight,
                            int pictureWidth, int pictureHeight, AVRational sar,
                            double forcedRatio);
// The border colour in the surface's format.
uint32_t BorderColour(const TPlaybackContext& context, SDL_Surface* surface);
// Fills a rectangle; with update it is shown at once (under the screen lock).
void FillRectangle(const TPlaybackContext& context, SDL_Surface* surface, int x, int y, int w,
                   int h, uint32_t colour, bool update);
// Fills the four bands of the area (left, top, width, height) around the picture rectangle.
void FillBorder(const TPlaybackContext& context, SDL_Surface* surface, int left, int top, int width,
                int height, const SDL_Rect& picture, uint32_t colour, bool update);
// Shows a part of the surface, under the screen lock.
void UpdateSurfaceRect(const TPlaybackContext& context, SDL_Surface* surface, int x, int y, int w,
                       int h);

// Creates the overlay of the picture queue's slot at WriteIndex at the slot's size and tells the
// waiting video decoder thread. An overlay SDL cannot make (or one too small for the picture)
// is fatal: the slot is marked failed and the playback is closed (the component's close event).
void AllocatePicture(TPlaybackState* is);

// The window was resized: re-opens the surface at the new size (width limited) under the screen
// lock and has the next refresh redraw everything. -1 (logged) when SDL refuses the mode; the
// play loop then closes the playback.
int HandleVideoResize(TPlaybackState* is, int width, int height);
