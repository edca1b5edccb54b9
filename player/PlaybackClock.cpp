// Clock operations and the master-clock choice; see PlaybackClock.h.
#include "player/PlaybackClock.h"

#include <cmath>

#include "ffruntime/AVUtilBinding.h"
#include "player/SharedAccess.h"

namespace {

// Keeps playback time as an anchor, a pts and the moment it was set, from which a read
// extrapolates the position, so a running clock needs no ticking. Every set ends in ClockSetAt and
// every read goes through ClockGet, with NaN meaning no usable time. The master functions choose
// which of the state's three clocks leads and cache the choice.
constexpr double kMicrosecondsPerSecond = 1000000.0;

int ChooseMaster(const TPlaybackState* is) {
  const bool video = is->VideoStream != nullptr;
  const bool audio = is->AudioStream != nullptr;
  switch (is->SyncType) {
    case scVideo:
      return video ? scVideo : audio ? scAudio : scExternal;
    case scAudio:
      return audio ? scAudio : video ? scVideo : scExternal;
    default:
      return scExternal;
  }
}

}  // namespace

double ClockNow() { return ff::av_gettime_relative() / kMicrosecondsPerSecond; }

double ClockGet(const TPlaybackClock* c) {
  if (c->SerialCheck && LoadShared(*c->QueueSerial) != c->Serial) return NAN;
  if (c->Paused) return c->Pts;
  const double time = ClockNow();
  // Equals Pts + (time - LastUpdated) * Speed: set to 10 at time 100 with speed 2, a read at 103
  // gives -90 + 103 + 3 = 16.
  return c->PtsDrift + time - (time - c->LastUpdated) * (1.0 - c->Speed);
}

void ClockSetAt(TPlaybackClock* c, double pts, int serial, double time) {
  c->Pts = pts;
  c->LastUpdated = time;
  c->PtsDrift = pts - time;
  c->Serial = serial;
}

void ClockSet(TPlaybackClock* c, double pts, int serial) { ClockSetAt(c, pts, serial, ClockNow()); }

void ClockSetSpeed(TPlaybackClock* c, double speed) {
  // Re-anchors at the old speed first; otherwise the time since the last set would be recounted at
  // the new speed and the position would jump.
  ClockSet(c, ClockGet(c), c->Serial);
  c->Speed = speed;
}

void ClockInit(TPlaybackClock* c, int32_t* queueSerial) {
  c->Speed = 1.0;
  c->Paused = 0;
  c->QueueSerial = queueSerial;
  c->SerialCheck = 1;
  ClockSet(c, NAN, -1);
}

void ClockSyncToSlave(TPlaybackClock* c, const TPlaybackClock* slave) {
  const double clock = ClockGet(c);
  const double slaveClock = ClockGet(slave);
  if (!std::isnan(slaveClock) &&
      (std::isnan(clock) || std::fabs(clock - slaveClock) > kNoSyncThreshold))
    ClockSet(c, slaveClock, slave->Serial);
}

int MasterSyncType(TPlaybackState* is) {
  if (LoadShared(is->MasterSyncCached)) return LoadShared(is->MasterSyncCache);
  const int master = ChooseMaster(is);
  // The value goes in before the flag, because a reader that sees the flag takes the value
  // unchecked.
  StoreShared(is->MasterSyncCache, master);
  StoreShared(is->MasterSyncCached, 1);
  return master;
}

double MasterClock(TPlaybackState* is) {
  switch (MasterSyncType(is)) {
    case scVideo:
      return ClockGet(&is->VidClock);
    case scAudio:
      return ClockGet(&is->AudClock);
    default:
      return ClockGet(&is->ExtClock);
  }
}
