// The audio visualisation that the display shows instead of pictures for a file without video
// (or when the show mode asks for it): the waveform of the last samples played, triggered on a
// rising edge so that a steady tone stands still, or a scrolling spectrum, one column per frame.
// Play thread; it reads the sample ring that SDL's audio callback fills.
#pragma once

#include "player/base/PlaybackData.h"

// Draws one visualisation frame of the state's show mode (nothing for a surface under 5 lines
// or with the visualisation disabled).
void DrawAudioVisualisation(TPlaybackState* is);
// Frees the spectrum transform and its buffer (state teardown).
void FreeAudioVisualisation(TPlaybackState* is);
