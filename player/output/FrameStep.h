// Frame steps, the play thread's side and the hand-off to it: the component's StepFrame (the
// owner's side, StepOperations.cpp) asks through TStepHandOff, the play thread serves it.
//
// A step is first handed to the play thread (TStepHandOff), which shows it from pictures that
// are decoded already: a step back from the ring of the last decoded pictures (PictureRing.h),
// a step forward from the ring while the screen shows an older picture, else the next picture
// of the picture queue. When those do not hold the picture (beyond the ring, a gap, a hook that
// must see the picture on the decoder thread), the step is an accurate seek (AccurateSeek.h) to
// the middle of the next or previous picture, made in pause and waited for until the play
// thread has drawn the picture; the seek's decoding fills the ring again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>

#include "rtl/SyncObjs.h"

struct TPlaybackState;

// The picture a step starts from: its position (microseconds), its number, and the next
// picture's position when the stream's index tells it (kNextUnknown when it does not, -1 when
// there is none).
inline constexpr int64_t kNextUnknown = INT64_MIN;
struct TStepFrom {
  int64_t Position = -1;
  int64_t Number = -1;
  int64_t Next = kNextUnknown;
};

// The target of an exact seek that makes the step from from (the pictures last duration seconds
// nominally; end: the movie's duration, 0 when unknown), or -1 when there is no picture that
// way. Back: the microsecond before the picture (the previous one is the last picture at or
// before it, however long it lasted). Forward: the next picture's position, else a picture and
// a half on at the nominal rate.
int64_t FrameStepTarget(const TStepFrom& from, double duration, int64_t end, bool forward);

// The picture on screen, as a step starts from it (owner, while it holds the state).
TStepFrom StepFrom(const TPlaybackState* is);

// The video decoder has drained a seek's packets, holds no picture back and nothing is queued:
// no picture decoded at the seek's serial, so none will be drawn.
bool SeekDecodedNoPicture(const TPlaybackState* is);

// How the play thread answered a step.
enum TStepAnswer : int32_t { saPending, saShown, saDeclined };

// The hand-off of a step between the owner's thread and the play thread, and the play loop's
// sleep, which a step request cuts short. One per component, created with it. FLock guards the
// fields (a leaf lock).
class TStepHandOff {
 public:
  // Owner: asks the play thread of state is for a step and waits for its answer (servicing
  // the main thread's queue when called there); Declined also when is stops being the active
  // state (active: the component's) or no answer comes.
  TStepAnswer Step(const std::atomic<TPlaybackState*>& active, TPlaybackState* is, bool forward);
  // Play thread: the step asked of is, if one waits (forward tells which way).
  bool Pending(const TPlaybackState* is, bool* forward);
  // Play thread: answers the waiting step.
  void Answer(TStepAnswer answer);
  // Play thread: sleeps for seconds, or less when a step is asked for or Wake is called (also
  // when it was called since the last sleep).
  void Sleep(double seconds);
  // Any thread: ends the play loop's sleep, so that an event just posted is seen at once.
  void Wake();

 private:
  rtl::TLock FLock;
  std::condition_variable FChanged;
  // The state asked, nil when no step waits.
  const TPlaybackState* FState KVX_GUARDED_BY(FLock) = nullptr;
  bool FForward KVX_GUARDED_BY(FLock) = false;
  TStepAnswer FAnswer KVX_GUARDED_BY(FLock) = saDeclined;
  uint64_t FAsked KVX_GUARDED_BY(FLock) = 0;      // steps asked for so far
  uint64_t FSeen KVX_GUARDED_BY(FLock) = 0;       // of them, those the play thread has looked at
  uint64_t FWakes KVX_GUARDED_BY(FLock) = 0;      // Wake calls so far
  uint64_t FWakesSeen KVX_GUARDED_BY(FLock) = 0;  // of them, those a sleep has ended on
};

// Play thread, under the play lock: serves the step that waits, if any. True when the step
// still waits (for the decoder's next picture); the play loop then looks again soon.
// The hand-off is the context's (the component's one).
bool ServeFrameStep(TPlaybackState* is);
