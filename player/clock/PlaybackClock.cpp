// Clock operations and the master-clock choice; see PlaybackClock.h.
#include "player/clock/PlaybackClock.h"

#include <cmath>

#include "ffruntime/AVUtilBinding.h"
#include "player/base/SharedAccess.h"

namespace {

constexpr double kMicrosecondsPerSecond = 1000000.0;

// The other stream leads when the wanted one is missing: scVideo with only audio open gives
// scAudio. scExternal follows when neither is open, or for other SyncType values.
TSyncClock ChooseMaster(const TPlaybackState* is) {
  const bool video = LoadShared(is->VideoStream) != nullptr;
  const bool audio = LoadShared(is->AudioStream) != nullptr;
  switch (LoadShared(is->SyncType)) {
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

int64_t PositionMicroseconds(const TPlaybackState* is, double seconds) {
  // 2^63 is exact as a double; every double below it converts without overflow.
  constexpr double kLimit = 9223372036854775808.0;
  const double microseconds = std::round(seconds * kMicrosecondsPerSecond);
  // NaN fails both comparisons, so the negated test turns it away before the cast to int64_t.
  if (!(microseconds > -kLimit && microseconds < kLimit)) return AV_NOPTS_VALUE;
  int64_t position = 0;
  if (__builtin_sub_overflow(static_cast<int64_t>(microseconds), is->StartTime, &position) ||
      position == AV_NOPTS_VALUE)
    return AV_NOPTS_VALUE;
  return position;
}

// Every field is read and written as a whole value (SharedAccess.h): one thread sets a clock
// while the others read it.
double ClockGet(const TPlaybackClock* c) {
  if (LoadShared(c->SerialCheck) && LoadShared(*c->QueueSerial) != LoadShared(c->Serial))
    return NAN;
  if (LoadShared(c->Paused)) return LoadShared(c->Pts);
  const double time = ClockNow();
  // After a set to 10 at time 100, PtsDrift is -90; at time 104 this reads 14 at speed 1 and -90 +
  // 104 - 4 * 0.5 = 12 at speed 0.5.
  return LoadShared(c->PtsDrift) + time -
         (time - LoadShared(c->LastUpdated)) * (1.0 - LoadShared(c->Speed));
}

void ClockSetAt(TPlaybackClock* c, double pts, int serial, double time) {
  StoreShared(c->Pts, pts);
  StoreShared(c->LastUpdated, time);
  StoreShared(c->PtsDrift, pts - time);
  // Stored last because ClockGet loads it first: a reader that finds the new serial finds these
  // values or later ones.
  StoreShared(c->Serial, serial);
}

void ClockSet(TPlaybackClock* c, double pts, int serial) { ClockSetAt(c, pts, serial, ClockNow()); }

void ClockSetSpeed(TPlaybackClock* c, double speed) {
  // Without this the new speed would also count for the time since LastUpdated: 4 seconds after a
  // set to 10, going from speed 1 to 2 would jump from 14 to 18.
  ClockSet(c, ClockGet(c), LoadShared(c->Serial));
  StoreShared(c->Speed, speed);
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
  // An unset c needs its own test, since a NaN difference is never above the threshold. Clocks at
  // 3 and 12 are left apart; with 3 and 14, c is set to 14.
  if (!std::isnan(slaveClock) &&
      (std::isnan(clock) || std::fabs(clock - slaveClock) > kNoSyncThreshold))
    ClockSet(c, slaveClock, LoadShared(slave->Serial));
}

TSyncClock MasterSyncType(TPlaybackState* is) {
  if (LoadShared(is->MasterSyncCached)) return LoadShared(is->MasterSyncCache);
  const TSyncClock master = ChooseMaster(is);
  // The value goes in before the flag, so a thread that sees the flag set reads a finished choice.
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
