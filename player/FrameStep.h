// The picture on screen and frame steps: TCustomPlayer::ExactPosition, PictureNumber and
// StepFrame (declared in ROZorada.h, defined in FrameStep.cpp). Owner's thread.
//
// A step is an accurate seek (AccurateSeek.h) to the middle of the next or previous picture,
// made in pause and waited for until the play thread has drawn the picture.
#pragma once

#include <cstdint>

struct TPlaybackState;

// The target of a step from the picture at position (microseconds) lasting duration (seconds),
// or -1 when there is no picture that way (before the first, at or after the end).
int64_t FrameStepTarget(int64_t position, double duration, int64_t end, bool forward);
