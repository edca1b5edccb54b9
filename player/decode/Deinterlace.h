// The legacy deinterlacer applied to every picture before it is queued (when the playback's
// Deinterlace setting is on): a vertical 1-2-1 blend of each line with its neighbours over every
// plane of an 8-bit planar YUV or gray picture whose width and height are multiples of 4; any
// other picture fails, as the old library routine did. One per video decoder thread, which owns
// its buffer.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

struct TPlaybackState;

// Deinterlaces src (planes in data/linesize) into dst (same format and size); negative when the
// format or size is not supported.
int DeinterlacePicture(uint8_t* const dstData[4], const int dstLinesize[4],
                       const uint8_t* const srcData[4], const int srcLinesize[4],
                       AVPixelFormat format, int width, int height);

class TDeinterlacer {
 public:
  TDeinterlacer() = default;
  ~TDeinterlacer();
  TDeinterlacer(const TDeinterlacer&) = delete;
  TDeinterlacer& operator=(const TDeinterlacer&) = delete;

  // The picture to queue: a deinterlaced copy of frame (its properties, its own pixels) in the
  // picture geometry given, or frame itself when the setting is off. A buffer that cannot be
  // allocated, or a picture the routine cannot handle, logs the failure and switches the
  // deinterlacer off for the rest of the playback (the state's DeinterlaceFailed); the user's
  // setting stays as it is, and the next file tries again.
  AVFrame* Apply(TPlaybackState* is, AVFrame* frame, AVPixelFormat format, int width, int height);

 private:
  uint8_t* FBuffer = nullptr;  // av_malloc'd, grown on demand
  size_t FBufferSize = 0;
  AVFrame FCopy{};  // a shallow copy of the last frame, planes in FBuffer
};
