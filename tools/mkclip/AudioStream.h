// The audio streams of a clip: the test sound (see tools/framecode/AudioSignal.h) encoded in
// frames of the encoder's size and sample format.
#pragma once

#include <memory>

#include "tools/mkclip/Encoder.h"
#include "tools/mkclip/Options.h"

namespace mkclip {

// streamNumber counts the clip's audio streams from 0; it shifts the tone (see ToneHz).
// leadIn seconds of silence come before the sound (for a container whose sound cannot start
// later than 0).
std::unique_ptr<TStreamWriter> MakeAudioWriter(const TClipOptions& clip, const TAudioTrack& track,
                                               int streamNumber, double leadIn,
                                               AVFormatContext* output);

}  // namespace mkclip
