// The decode step: turns packets of a decoder's packet queue into video frames, audio frames or
// subtitles, hiding the serial protocol (stale packets skipped, the flush packet resets the codec,
// a drain packet empties it and marks the decoder Finished). Each decoder thread calls it on its
// own TStreamDecoder; the video fetch on top of it stamps the picture and drops late ones early.
// Runs on the decoder threads (or any single thread that owns the decoder record).
#pragma once

#include <cstdint>

#include "player/base/PlaybackContext.h"
#include "player/base/PlaybackData.h"

// Log texts of a failed decode, one per stream kind.
inline constexpr const char* kVideoDecodeFailed = "avcodec_decode_video2() failed";
inline constexpr const char* kAudioDecodeFailed = "avcodec_decode_audio4() failed";
inline constexpr const char* kSubtitleDecodeFailed = "avcodec_decode_subtitle2() failed";

// What a decode step works with: the playback's context (SDL table, flush packet, settings,
// events) and the state whose decoder it runs, nil for a decoder record on its own.
struct TDecodeContext {
  const TPlaybackContext& Context;
  TPlaybackState* State;
};

// 1 with a frame (video, audio) or subtitle, 0 when the decoder finished without one, -1 once the
// packet queue is aborted. Raises rtl::Exception("Never occur") for any other stream type.
int DecodeStep(const TDecodeContext& c, TStreamDecoder* d, AVFrame* frame, AVSubtitle* subtitle);

// 1 with a picture to queue, 0 with nothing to queue (none decoded, or dropped as late), -1 when
// the video packet queue was aborted.
int GetVideoFrame(TPlaybackState* is, AVFrame* frame);

// Whether two audio formats differ; planar and packed mono count as the same.
bool AudioFormatsDiffer(AVSampleFormat fmt1, AVSampleFormat fmt2, int64_t channelCount1,
                        int64_t channelCount2);

// The layout when it is set and has channelCount channels, else 0.
int64_t ValidChannelLayout(int64_t channelCount, int64_t layout);
