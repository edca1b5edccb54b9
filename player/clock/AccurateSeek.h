// Accurate seeks: with the component's AccurateSeek set, a seek by time still lands on the
// keyframe before its target, and the decoders then drop what lies before the target, so that
// the first picture shown is the one whose time span holds it (the last picture whose time is
// at or before the target, whatever the nominal frame rate says) and the sound starts there.
//
// Demuxers that seek by a timestamp search (MPEG-TS, PS) may land after the target's keyframe;
// the read thread therefore checks the first video packets after an accurate seek
// (TAccurateLanding) and seeks again earlier until the video starts at or before the target.
//
// The read thread arms a seek (ArmAccurateSeek, after the packet queues got their new serials);
// the video decoder thread asks PictureAtOrBeforeTarget for every picture (and holds such a
// picture back until the next one shows whether it is the last of them) and the audio decoder
// thread TrimSoundToTarget for every frame of sound. The shared fields are in TPlaybackState.
#pragma once

#include <cstdint>

struct AVFrame;
struct AVPacket;
struct AVStream;
struct TPlaybackState;
class TCustomPlayer;

// Whether the input itself delivers the pictures: a video stream is open and is not a still
// picture attached to the file (cover art, queued once per seek and shown for the whole file).
// Only such pictures are dropped before a target, and only their packets tell where a seek
// landed.
bool PicturesFromInput(const TPlaybackState* is);
// The latest time the seek of target (microseconds, the input's time) may stop at: with
// accurate, never after the keyframe before target; otherwise without limit.
int64_t AccurateSeekLatest(bool accurate, int64_t target);
// The time at which an accurate seek of target (microseconds, the input's time) searches the
// keyframe before it: target, but never before the video's first picture. Files whose first
// picture comes after the input's start (B-frames in Matroska, Opus in WebM) have no keyframe
// before such a target, and their demuxers then land on the second keyframe, seconds in.
int64_t AccurateSeekKeyframeTime(const TPlaybackState* is, int64_t target);
// Arms (accurate) or disarms the drop for the serials the packet queues have now. The target
// is kept before the video's end. after: the first picture after the target is the one shown.
void ArmAccurateSeek(TPlaybackState* is, bool accurate, int64_t target, bool after = false);
// True when a picture of serial at pts (seconds) starts at or before the armed target: it is
// shown only when no later one does too (the next picture starts after the target, or the
// decoder drained).
bool PictureAtOrBeforeTarget(const TPlaybackState* is, int serial, double pts);
// Whether a picture of serial at pts (seconds), of the given nominal duration, lies so far
// before the armed target that the ring of decoded pictures, which holds reach pictures of its
// size, cannot keep it together with the pictures after it up to the target: it is decoded (the
// pictures after it need it) but need not be filtered nor kept. False without a duration.
bool PictureBeyondRingReach(const TPlaybackState* is, int serial, double pts, double duration,
                            int reach);
// Whether the armed seek shows the first picture after its target: then a picture at or before
// it is never shown.
bool AccurateSeekShowsNext(const TPlaybackState* is);
// Cuts off the samples of frame (pts in 1 / sample rate) before the armed target. False when
// nothing of it is left.
bool TrimSoundToTarget(const TPlaybackState* is, int serial, AVFrame* frame);

// The read thread's check of where an accurate seek landed. Read thread only.
class TAccurateLanding {
 public:
  // After every seek: checks the packets that follow when accurate, else nothing.
  void Start(bool accurate, int64_t target);
  // For each video packet: the time (microseconds, the input's time) to seek to again when the
  // video starts after the target, else AV_NOPTS_VALUE (the packet is queued as it is).
  int64_t Check(const AVPacket& packet, const AVStream* stream);
  // At the input's end: the time to seek to again when no keyframe at or before the target has
  // come (a seek by timestamp search landed between the target's keyframe and the end, and the
  // decoder would show nothing), else AV_NOPTS_VALUE.
  int64_t AtEnd();
  // Whether a seek again to the input's start was made before (and from now on, it was).
  bool StartTried();

 private:
  int64_t Again();

  bool FPending = false;
  int64_t FTarget = 0;
  int64_t FBackoff = 0;  // how far before the target the next seek goes
  int FTries = 0;
  bool FStartTried = false;
};
