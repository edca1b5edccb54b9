// Presentation: the display step (the current picture, or the audio visualisation) and the
// refresh step that the play thread's event loop runs between its waits. The refresh decides
// whether the next picture is due by the master clock, drops pictures that are late or belong to
// an old seek generation, lets the video clock follow the shown pictures and tells the event
// loop how long it may sleep. Play thread, under the play lock.
#pragma once

#include "player/base/PlaybackData.h"

// Synchronisation thresholds, seconds.
inline constexpr double kSyncThresholdMin = 0.04;
inline constexpr double kSyncThresholdMax = 0.1;
inline constexpr double kFrameDuplicationThreshold = 0.1;
// Share of a picture's offset from the master clock (within the sync threshold) taken out at
// each picture.
inline constexpr double kSyncFollowShare = 0.5;
// External clock speed control for realtime inputs: queue fill marks (packets) and steps.
inline constexpr int kExternalClockMinFrames = 2;
inline constexpr int kExternalClockMaxFrames = 10;
inline constexpr double kExternalClockSpeedMin = 0.9;
inline constexpr double kExternalClockSpeedMax = 1.01;
inline constexpr double kExternalClockSpeedStep = 0.001;

// Draws the current picture (with its subtitles) or a visualisation frame; opens the surface
// first when there is none.
void VideoDisplay(TPlaybackState* is);

// One refresh; *remaining is the event loop's coming sleep in seconds, lowered to the time until
// the next picture or visualisation frame is due.
void VideoRefresh(TPlaybackState* is, double* remaining);

// The wall-time wait before the next picture after one of media duration delay: the duration at
// the master clock's speed, stretched or shrunk so that the video clock follows the master.
double TargetDelay(TPlaybackState* is, double delay);
// The wait before a picture of time pts that the target delay put at frameTimer + delay (wall
// seconds; now is the time of the call): within the sync threshold of the master clock, where the
// target delay leaves the picture alone, a share of the offset at which the master will stand at
// that moment is taken out, so that the pictures converge on the master clock instead of keeping
// any offset below the threshold. Unchanged when the pictures lead or a clock is unknown.
double FollowMasterClock(TPlaybackState* is, double pts, double frameTimer, double delay,
                         double now);
// How fast the master clock runs through media time: the playback speed, whichever clock leads
// (the audio clock's own speed when the sound leads).
double PresentationSpeed(TPlaybackState* is);
// How long a picture stays: up to the next one's time when both belong to one generation and
// the distance is credible, else its own duration; 0 across generations.
double FrameDuration(const TPlaybackState* is, const TQueuedFrame* frame, const TQueuedFrame* next);
// Sets the video clock to a shown picture's time, running on at the presentation speed, and lets
// the external clock follow it.
void UpdateVideoClock(TPlaybackState* is, double pts, int serial);
// Realtime inputs with the external clock as master: slows down while the packet queues run
// low, speeds up while they are full, otherwise steps back toward 1.0.
void AdjustExternalClockSpeed(TPlaybackState* is);
