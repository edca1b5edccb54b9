// The ring of the last decoded pictures, from which a step back in pause shows the previous
// picture without decoding. It holds references to the decoded frames (no copy of their
// pixels, except for a picture that lies outside its own buffers, such as the deinterlacer's),
// in presentation order, of one seek generation (serial), each with its time and number, and
// knows which of them is on screen.
//
// Who fills it: the play thread, with every picture of the current generation that leaves the
// head of the picture queue (shown, or skipped as late), and the video decoder thread, with the
// pictures an accurate seek decodes before its target (so that the steps back after a step
// that had to seek find their pictures too). Who reads it: the play thread, which shows a step
// from it, and the owner's thread (whether the screen shows an older picture than the newest,
// when playback resumes). FLock guards everything below; it is a leaf lock (nothing else is
// taken under it). The owner creates the ring with the playback state and frees it after the
// state's threads have ended.
//
// Nothing stale is shown from it: a seek starts a new generation (the first picture of it
// empties the ring, and no step is served while a seek waits for its picture), an open or a
// stop makes a new state, a step is served only while the screen shows the ring's picture of
// the current generation, and resuming after steps back seeks to the picture on screen first
// (FrameStep.h). A speed change leaves the decoded pictures as they are.
//
// The size follows a memory budget in bytes (the component's PictureRingBytes, 64 MiB by
// default): the pictures kept never hold more than the budget, counted as the bytes of the
// buffers they refer to (a decoder's buffers are padded and aligned: at 1920x1080 4:2:0 a
// picture holds about 3.2 MB, so 20 fit), and at most kMaxRingPictures are kept. A budget under
// two pictures of the size keeps none (every step back then seeks).
#pragma once

#include <cstdint>
#include <deque>

#include "rtl/SyncObjs.h"

struct AVFrame;
struct TPlaybackState;
struct TQueuedFrame;

inline constexpr int64_t kDefaultPictureRingBytes = int64_t{64} << 20;
inline constexpr int kMaxRingPictures = 32;

// Makes dst refer to the picture of src: a new reference to its buffers when its planes lie in
// them, otherwise a copy into new buffers (a picture in a buffer its maker reuses). False when
// out of memory (dst is then empty).
bool HoldPicture(AVFrame* dst, const AVFrame* src);

// Where a step from the picture on screen finds its picture.
struct TRingStep {
  double Pts = 0;       // seconds
  double Duration = 0;  // seconds
};

class TPictureRing {
 public:
  explicit TPictureRing(int64_t budgetBytes) : FBudget(budgetBytes) {}
  ~TPictureRing();
  TPictureRing(const TPictureRing&) = delete;
  TPictureRing& operator=(const TPictureRing&) = delete;

  // Whether pictures are kept at all (a budget above 0; a size of which the budget holds fewer
  // than two pictures is not kept either).
  bool Enabled() const { return FBudget > 0; }

  // Keeps the picture of frame (taken over: frame is left empty, or copied when it lies outside
  // its buffers; an empty frame is ignored), number at pts (seconds) of serial; shown: it is the
  // picture on screen now. A picture of a newer generation, or one not after the newest kept,
  // starts the ring again; one of an older generation is not kept. Play or video decoder thread.
  void Keep(AVFrame* frame, double pts, double duration, int64_t number, int32_t serial,
            bool shown);

  // The picture one step forward or back from the one on screen, when the ring holds it: the
  // screen shows the ring's picture at shownPts of serial, and the neighbour is the next or
  // previous picture number and of the given size. On success it refers picture to it, makes it
  // the one on screen and fills step. Play thread, which then shows it.
  bool TakeStep(bool forward, int32_t serial, double shownPts, int width, int height,
                AVFrame* picture, TRingStep* step);

  // True when the screen shows a picture of serial older than the newest one kept (the
  // pictures after it were passed on by the picture queue): playing on from the queue would
  // skip them. Any thread.
  bool ShowsOlderPicture(int32_t serial);

  // Pictures held now, and the bytes they hold (never more than the budget). Any thread.
  int Count();
  int64_t Bytes();

  // How many pictures of this format and size the budget holds: 0 when fewer than two (none is
  // kept then). Any thread.
  int CapacityFor(int format, int width, int height) const;

 private:
  struct TEntry {
    AVFrame* Frame;
    double Pts;
    double Duration;
    int64_t Number;
    int64_t Bytes;  // HeldBytes of Frame
  };
  void ClearLocked() KVX_REQUIRES(FLock);

  const int64_t FBudget;
  rtl::TLock FLock;
  std::deque<TEntry> FEntries KVX_GUARDED_BY(FLock);  // oldest first, numbers rising
  int32_t FSerial KVX_GUARDED_BY(FLock) = 0;          // the generation of the entries
  int FCapacity KVX_GUARDED_BY(FLock) = 0;            // for the entries' picture size
  int64_t FBytes KVX_GUARDED_BY(FLock) = 0;           // the entries' bytes, at most FBudget
  int FShown KVX_GUARDED_BY(FLock) = -1;              // the entry on screen, -1 when none is
};

// Play thread: keeps the picture of a queue slot of the current generation as it leaves the
// queue's head (shown, or skipped), taking over the slot's frame.
void KeepPassedPicture(TPlaybackState* is, TQueuedFrame* vp, bool shown);
