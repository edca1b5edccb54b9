// The subtitle streams of a clip: DVD (bitmap) subtitles through FFmpeg's dvdsub encoder and
// text subtitles written as plain packets. Cue k (from 0) is shown from 2k+0.5 s to 2k+1.5 s
// and shows the number k+1, so that tests know what should be on screen when.
#pragma once

#include <memory>
#include <string>

#include "tools/mkclip/Encoder.h"
#include "tools/mkclip/Options.h"

namespace mkclip {

double CueStart(int cue);
double CueEnd(int cue);
// The cue times for a manifest: "0.5-1.5,2.5-3.5,...".
std::string CueList(int cues);

// The codec a text subtitle stream gets in this clip's container.
AVCodecID TextSubtitleCodec(const AVOutputFormat* format);

std::unique_ptr<TStreamWriter> MakeDvdSubtitleWriter(const TClipOptions& clip,
                                                     AVFormatContext* output);
std::unique_ptr<TStreamWriter> MakeTextSubtitleWriter(const TClipOptions& clip,
                                                      AVFormatContext* output);

}  // namespace mkclip
