// Presentation clocks and the choice of the master clock. A clock is written by its one owner
// thread (audio callback, play thread, caller, read thread) and read by every thread without a
// lock; a clock that was never set, or whose serial is behind the serial it follows, reads NaN.
#pragma once

#include "player/base/PlaybackData.h"

// Clocks further apart than this are resynchronised (sync to slave), and a frame further than
// this from the master is not judged late (early drop).
inline constexpr double kNoSyncThreshold = 10.0;

// Monotonic seconds, the time base of every clock.
double ClockNow();

// A media time (seconds, the input's time: a picture's, a sample's or a clock's) as whole
// microseconds from the input's start, as positions are reported; AV_NOPTS_VALUE for NaN, an
// infinity or a time of a damaged file that 64-bit microseconds cannot hold.
int64_t PositionMicroseconds(const TPlaybackState* is, double seconds);

double ClockGet(const TPlaybackClock* c);
void ClockSetAt(TPlaybackClock* c, double pts, int serial, double time);
void ClockSet(TPlaybackClock* c, double pts, int serial);
// Re-anchors the clock at its current value, then changes its speed.
void ClockSetSpeed(TPlaybackClock* c, double speed);
void ClockInit(TPlaybackClock* c, int32_t* queueSerial);
// Sets c to the slave's value when the slave is known and c is unknown or too far off.
void ClockSyncToSlave(TPlaybackClock* c, const TPlaybackClock* slave);

// The clock that leads (scAudio, scVideo or scExternal), computed once and cached until
// MasterSyncCached is cleared.
TSyncClock MasterSyncType(TPlaybackState* is);
double MasterClock(TPlaybackState* is);
