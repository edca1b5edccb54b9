// Writing one clip: the streams a clip's options ask for, in file order, and the muxing loop
// that interleaves them into the container. Used by main, the demo and the standard set.
#pragma once

#include <vector>

#include "tools/mkclip/Options.h"

namespace mkclip {

struct TPlannedStream {
  enum TKind : int32_t { skVideo, skAudio, skDvdSubtitle, skTextSubtitle, skCover };
  TKind Kind;
  int AudioNumber = -1;  // Audio: which of the clip's audio tracks
};

// The streams of a clip in the order they appear in the file: video, audio tracks, DVD
// subtitles, text subtitles, cover picture.
std::vector<TPlannedStream> PlanStreams(const TClipOptions& clip);

// Writes the clip to clip.output (creating its folder); throws std::runtime_error on failure.
void WriteClip(const TClipOptions& clip);

}  // namespace mkclip
