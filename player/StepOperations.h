// The owner's side of frame steps that the component uses beyond its own operations.
#pragma once

class TCustomPlayer;
struct TPlaybackState;

// Owner, before playback resumes: when steps back left an older picture on screen than the one
// the picture queue goes on from, seeks exactly to the picture on screen, so that playing goes
// on from there.
void ResumeFromShownPicture(TCustomPlayer* player, TPlaybackState* is);
