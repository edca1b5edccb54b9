// The player's per-file records: packet queues, frame queues, clocks, decoder records, audio
// formats and the playback state that holds them all. The state is allocated zero-filled when a
// file is opened (the open operation, on the caller's thread) and freed when it is closed; the
// read thread, the decoder threads, the play thread and SDL's audio callback share it. Each field
// group below says which thread writes it and which lock guards it (the key at TPlaybackState).
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <SDL/SDL.h>

#include "ffruntime/SDLMutexLock.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

class TCustomPlayer;
class TPictureIndex;
struct TPlaybackContext;
class TPictureRing;
struct AVFilterContext;
struct AVFilterGraph;
struct SwrContext;
struct SwsContext;
struct RDFTContext;

// A packet queue accounts every packet as its payload plus this node overhead (the node record of
// the 32-bit build: an 80-byte packet and two 32-bit fields), whatever the node's size here.
inline constexpr int32_t kPacketNodeOverhead = 88;

// Picture geometry is even: halved with truncation toward zero and doubled (721 gives 720).
inline int EvenDown(int value) { return value / 2 * 2; }

// Microseconds in a second: positions are microseconds, presentation times seconds.
inline constexpr double kMicroseconds = 1000000.0;

// One queued packet.
struct TPacketNode {
  AVPacket Packet;    // shallow copy of the queued packet; the node owns its buffers
  TPacketNode* Next;  // nil at the tail
  int32_t Serial;     // the queue's serial when the packet was put
};

// A thread-safe FIFO of compressed packets with a generation counter. The read thread is the only
// producer, one decoder thread the only consumer.
struct TPacketQueue {
  // Written under Mutex (put, get, flush, abort, start); the list itself is read only under it,
  // the counts, AbortRequest and Serial also without it (the decode step, the clocks, the read
  // thread's fill test).
  TPacketNode* First KVX_GUARDED_BY(Mutex);
  TPacketNode* Last KVX_GUARDED_BY(Mutex);
  int32_t Count;
  int32_t Size;          // bytes: payload + kPacketNodeOverhead per node
  int32_t AbortRequest;  // nonzero: stopped (also right after init)
  int32_t Serial;        // incremented by every put of the flush packet
  // Created by init, destroyed by destroy; Cond is signalled on every put and on abort.
  SDL_mutex* Mutex;
  SDL_cond* Cond;
  const TPlaybackContext* Context;  // set at init: the SDL table and the flush packet
};

// A presentation clock. Written by its one owner thread (audio callback, play thread, caller or
// read thread, see TPlaybackState), read by every thread without a lock.
struct TPlaybackClock {
  double Pts;            // seconds, value at the last set
  double PtsDrift;       // Pts - LastUpdated
  double LastUpdated;    // monotonic seconds of the last set
  double Speed;          // 1.0 normal
  int32_t Serial;        // serial of the packets the value came from
  int32_t Paused;        // nonzero: frozen at Pts
  int32_t* QueueSerial;  // the serial this clock follows
  uint8_t SerialCheck;   // true: a stale serial reads as NaN
};

// One slot of a frame queue.
struct TQueuedFrame {
  AVFrame* Frame;       // allocated once at queue init
  AVSubtitle Subtitle;  // subpicture slots
  int32_t Serial;
  double Pts;       // seconds, NaN when unknown
  double Duration;  // seconds
  int64_t Pos;      // byte position of the source packet, -1 when unknown
  // Picture slots only; Allocated and AllocFailed are guarded by the queue's Mutex.
  SDL_Overlay* Overlay;
  int32_t Allocated;
  int32_t Width, Height;  // picture size rounded down to even numbers
  AVRational Sar;
  int32_t AllocFailed;
  // Picture slots: an overlay asked for ahead of its picture and not awaited yet (the video
  // decoder thread's alone).
  int32_t AllocRequested;
  // Picture slots: the overlay holds a picture (0 from its making, set by the video decoder
  // thread once it has filled it; LoadShared/StoreShared). A new overlay's pixels are whatever
  // its memory held, so a redraw before the first picture must not show them.
  int32_t HoldsPicture;
  // Picture slots: the overlay's values are full range (else limited), set with its pixels by
  // the thread that fills it (QueuePicture.h) and read by the snapshot (LoadShared/StoreShared).
  int32_t FullRange;
};

inline constexpr int32_t kFrameQueueSlots = 16;

// A fixed ring of decoded frames with one producer (a decoder thread) and one consumer.
struct TFrameQueue {
  TQueuedFrame Frames[kFrameQueueSlots];
  // WriteIndex: the producer's alone; ReadIndex and ReadIndexShown: the consumer's alone.
  int32_t ReadIndex;
  int32_t WriteIndex;
  // Written under Mutex; read under it, or whole without it (FrameQueueRemaining).
  int32_t Count;
  // Fixed at init.
  int32_t MaxSize;
  int32_t KeepLast;
  // Consumer only.
  int32_t ReadIndexShown;
  SDL_mutex* Mutex;
  SDL_cond* Cond;
  TPacketQueue* Packets;            // its AbortRequest ends every wait on this queue
  int32_t DisplayedIndex;           // written by the display step, read by the snapshot
  const TPlaybackContext* Context;  // set at init: the SDL table
};

// The decoding state of one stream; touched only by its decoder thread (and its opener), except
// Finished, which the read thread and the audio callback also read (LoadShared; the decoder
// thread writes it with StoreShared, and the audio decoder signals the sample queue after).
struct TStreamDecoder {
  AVPacket Packet;         // the packet being decoded, owned
  AVPacket PendingPacket;  // the part of Packet not yet given to the codec
  TPacketQueue* Queue;
  AVCodecContext* CodecContext;
  int32_t PacketSerial;
  int32_t Finished;  // 0, or the serial at which the decoder was drained
  int32_t PacketPending;
  SDL_cond* EmptyQueueCond;    // the state's ContinueReadCond
  SDL_mutex* EmptyQueueMutex;  // the state's ContinueReadMutex, held around the signal (or nil)
  int64_t StartPts;
  AVRational StartPtsTb;
  int64_t NextPts;  // predicted pts of the next frame (video: in the packet time base)
  AVRational NextPtsTb;
  // Video: how many pictures late the packets' decode times stamp the pictures (a container that
  // stores decode times only, such as AVI, with a decoder that reorders); -1 until the first
  // picture tells.
  int32_t DecodeTimeDelay;
  int64_t PictureTicks;  // video: a picture's duration in the packet time base, 0 when unknown
};

// An audio format.
struct TAudioParams {
  int32_t Freq;
  int32_t Channels;
  int64_t ChannelLayout;  // FFmpeg channel mask, 0 when unknown
  AVSampleFormat Fmt;
  int32_t FrameSize;  // bytes per sample frame of all channels
  int32_t BytesPerSec;
};

inline constexpr int32_t kSilenceBufferSize = 512;
inline constexpr int32_t kSampleArraySize = 8 * 65536;
// Every path the system accepts fits, with its terminating zero.
inline constexpr int32_t kFileNameChars = PATH_MAX;

// Named states of the record's int32 fields; each enumeration keeps the field's size and values.

// Which clock leads playback (SyncType, the component's sync type, the master sync type).
enum TSyncClock : int32_t { scAudio = 0, scVideo = 1, scExternal = 2 };
// Progress of the open (OpenStatus).
enum TOpenStatus : int32_t {
  osFailureHandled = -2,  // components and input closed, OnOpenFailed under way or done
  osFailed = -1,
  osPending = 0,
  osOpened = 1,  // input open and at least one of audio and video opened
};
// What the display shows (ShowMode, the component's show mode).
enum TShowMode : int32_t {
  smNone = 0,  // chosen at open: video when a video stream opened, else the waveform
  smVideo = 1,
  smWaves = 2,
  smRdft = 3,      // spectrum
  smDisabled = 4,  // no audio visualisation
};
// A seek's progress in pause (PausedSeekState): a seek copies Paused into it.
enum TPausedSeek : int32_t {
  pkIdle = 0,            // no seek pending, or one made while playing
  pkPaused = 1,          // a seek made while paused waits for its first picture
  pkPictureDecoded = 2,  // that picture exists; the next display shows it and returns to idle
};
// Whether the audio clock may be used by the position reporter (AudioClockState).
enum TAudioClockState : int32_t { acStale = -1, acUnset = 0, acValid = 1 };
// The component's late-picture dropping.
enum TFrameDrop : int32_t { fdAuto = -1, fdNever = 0, fdAlways = 1 };
// Which timestamp a decoded picture keeps (the component's decoder reorder setting).
enum TDecoderReorder : int32_t { drBestEffort = -1, drPacketDts = 0, drPacketPts = 1 };
// The flags of a seek request (SeekFlags), bit for bit FFmpeg's AVSEEK_FLAG_* values, and
// sfExact, the player's own: the seek lands exactly on the picture whose time span holds the
// target (decoded from the keyframe before it), whatever the AccurateSeek setting says. The read
// thread takes sfExact off before it hands the flags to FFmpeg. sfAfter, with sfExact: the first
// picture after the target instead (a step forward where the next picture's time is unknown).
enum TSeekFlag : int32_t {
  sfBackward = AVSEEK_FLAG_BACKWARD,
  sfByte = AVSEEK_FLAG_BYTE,
  sfAny = AVSEEK_FLAG_ANY,
  sfFrame = AVSEEK_FLAG_FRAME,
  sfExact = 0x10000,
  sfAfter = 0x20000,
};
using TSeekFlags = int32_t;  // a set of TSeekFlag bits

// Everything that belongs to one opened file. Allocated zero-filled (about 1 MB) and never copied.
//
// Writers, as named in the groups below:
//   owner   the owner's thread (the caller of the component's operations: open, pause, resume,
//           seek, the setters, stop and close)
//   read    the read thread (opens the input and the stream components, fills the packet queues)
//   vdec, adec, sdec  the video, audio and subtitle decoder threads
//   play    the play thread (event loop, refresh, every SDL video call)
//   audio   SDL's audio callback
// "Set up" fields are written before the threads that read them start (thread creation orders
// the accesses). Fields without a lock are single aligned values read and written through
// LoadShared / StoreShared (SharedAccess.h) wherever another thread may touch them at the same
// time; the packet and frame queues lock themselves.
struct TPlaybackState {
  // owner (open) / read (stream component open), before the thread runs; joined by their
  // creators.
  SDL_Thread* ReadThread;
  SDL_Thread* VideoThread;
  SDL_Thread* AudioThread;
  // owner, set up.
  const AVInputFormat* InputFormat;
  // play.
  int32_t BackgroundPainted;
  // owner (close), polled by every thread.
  int32_t AbortRequest;
  // play (events and refresh).
  int32_t ForceRefresh;
  // owner (pause toggle), polled by read, play, audio.
  int32_t Paused;
  // read.
  int32_t LastPaused;
  // read (set at stream open and after a seek, cleared when the attached picture is queued).
  int32_t QueueAttachmentsRequest;
  // Seek hand-off, under ContinueReadMutex: owner writes SeekFlags, SeekTarget and SeekRelative,
  // counts the request in SeekRequests and sets SeekRequest; a request made while one is pending
  // replaces its fields (the later seek decides). read takes a copy of the fields with the
  // count, seeks, and clears SeekRequest (with the owner's seek-done event) only when no request
  // came meanwhile; otherwise its next pass makes the newer seek.
  int32_t SeekRequest;
  TSeekFlags SeekFlags KVX_GUARDED_BY(ContinueReadMutex);
  int64_t SeekTarget KVX_GUARDED_BY(ContinueReadMutex);
  int64_t SeekRelative KVX_GUARDED_BY(ContinueReadMutex);
  uint32_t SeekRequests KVX_GUARDED_BY(ContinueReadMutex);
  // read.
  int32_t ReadPauseResult;
  AVFormatContext* FormatContext;
  int32_t Realtime;
  // Clocks, no lock: AudClock by audio; VidClock by play (under PictureQueue.Mutex) and by
  // owner on pause/resume; ExtClock by owner (pause, speed), read (seek), audio and play
  // (slaved to the master). Readers take whatever value is current: every reading is
  // recomputed from the last set, and each field is a whole store.
  TPlaybackClock AudClock;
  TPlaybackClock VidClock;
  TPlaybackClock ExtClock;
  // Frame queues, each guarded by its own Mutex: produced by vdec, sdec, adec; consumed by
  // play (pictures, subtitles) and audio (samples).
  TFrameQueue PictureQueue;
  TFrameQueue SubpictureQueue;
  TFrameQueue SampleQueue;
  // Each by its own decoder thread (set up by read at stream component open).
  TStreamDecoder AudioDecoder;
  TStreamDecoder VideoDecoder;
  TStreamDecoder SubtitleDecoder;
  // read (stream component open / close).
  int32_t AudioStreamIndex;
  // owner (set up, and SetSyncType while playing).
  TSyncClock SyncType;
  // audio.
  double AudioClockTime;
  int32_t AudioClockSerial;
  double AudioDiffCum;
  // read, set up at stream component open.
  double AudioDiffAvgCoef;
  double AudioDiffThreshold;
  // audio (set up to 0 by read).
  int32_t AudioDiffAvgCount;
  // read; AudioPackets guarded by its Mutex (read puts, adec gets).
  AVStream* AudioStream;
  TPacketQueue AudioPackets;
  int32_t AudioHwBufSize;
  // read sets it (release) once the fields above and the audio output's set-up are written,
  // right before it unpauses the device; the audio callback plays silence until it sees it, so
  // that it never reads a field written after the device was opened before the write.
  int32_t AudioStarted;
  // Never written (zero).
  uint8_t SilenceBuffer[kSilenceBufferSize];
  // audio (set up by read at stream component open, freed by read at its close after the
  // device is closed).
  uint8_t* AudioBuffer;
  uint8_t* AudioBuffer1;
  uint32_t AudioBufferSize;
  uint32_t AudioBuffer1Size;
  int32_t AudioBufferIndex;
  int32_t AudioWriteBufSize;
  TAudioParams AudioSource;
  // read (stream component open), then adec (graph rebuilds).
  TAudioParams AudioFilterSource;
  // read, set up.
  TAudioParams AudioTarget;
  // audio.
  SwrContext* ResampleContext;
  // audio: the latest callback's start (av_gettime_relative), read by the visualisation (play).
  int64_t AudioCallbackTime;
  // read (open input), set up.
  TShowMode ShowMode;
  // audio (written), play (read by the visualisation: torn samples only blur one drawing).
  int16_t SampleArray[kSampleArraySize];
  int32_t SampleArrayIndex;
  // play (visualisation).
  int32_t LastIStart;
  RDFTContext* Rdft;
  int32_t RdftBits;
  float* RdftData;
  int32_t XPos;
  double LastVisTime;
  // read; SubtitlePackets guarded by its Mutex (read puts, sdec gets).
  SDL_Thread* SubtitleThread;
  int32_t SubtitleStreamIndex;
  AVStream* SubtitleStream;
  TPacketQueue SubtitlePackets;
  // play; owner on resume (the refresh does not run while paused with nothing pending).
  double FrameTimer;
  // vdec.
  double FrameLastReturnedTime;
  double FrameLastFilterDelay;
  // read; VideoPackets guarded by its Mutex (read puts, vdec gets).
  int32_t VideoStreamIndex;
  AVStream* VideoStream;
  TPacketQueue VideoPackets;
  double MaxFrameDuration;
  // vdec.
  SwsContext* ScaleContext;
  // play.
  SDL_Rect LastDisplayRect;
  // owner, set up.
  wchar_t FileName[kFileNameChars];
  // play (surface size).
  int32_t Width, Height;
  // The surface's size choices of this playback, never written into the user's settings. The
  // default size: set up from the user's, then the picture's display size (read at the input's
  // open, play for a new picture size). The window size: the host window's client size, set by
  // the owner at the start of playback (0 x 0 without one), then play's size of each resize
  // (WindowResized set from the first one on).
  int32_t DefaultWidth, DefaultHeight;
  int32_t WindowWidth, WindowHeight;
  int32_t WindowResized;
  // owner, set up (always 0).
  int32_t XLeft, YTop;
  // vdec.
  AVFilterContext* InVideoFilter;
  AVFilterContext* OutVideoFilter;
  // read (stream component open), then adec (rebuilds).
  AVFilterContext* InAudioFilter;
  AVFilterContext* OutAudioFilter;
  AVFilterGraph* AudioGraph;
  // owner, set up. The read thread waits on ContinueReadCond holding ContinueReadMutex, from
  // before it tests whether to wait; the decoders signal under the same mutex, so that a
  // signal between the test and the wait is never lost.
  SDL_cond* ContinueReadCond;
  SDL_mutex* ContinueReadMutex;
  TCustomPlayer* Owner;
  // owner, set up: the open's context (PlaybackContext.h), owned by the state and freed with the
  // record (PlaybackStateFree).
  TPlaybackContext* Context;
  // read (open input); owner waits on it during a synchronous open.
  TOpenStatus OpenStatus;
  // read (open input): this playback's own decisions, never written back into the user's
  // settings. Seek by bytes (0 or 1) and an unthrottled read (0 or 1), each the user's setting
  // or, where that is -1, what the input calls for.
  int32_t SeekByBytes;
  int32_t InfiniteBuffer;
  // read (open input), set up before playback starts.
  int64_t StartTime;      // microseconds, 0 when unknown
  int64_t Duration;       // microseconds, -1 when unknown
  int64_t AudioDuration;  // microseconds, -1 when unknown; also set and cleared as the audio
                          // stream opens and closes while the video decoder reports positions
                          // (LoadShared/StoreShared)
  int32_t IsImageSequence;
  int32_t IsCaptureDevice;
  // read.
  int32_t EofLogged;
  int32_t ReadErrorLogged;
  // Two writers: the position reporter (play, or vdec when it drains) sets it; vdec clears it
  // for every new picture. A set racing a clear can only delay the end report to the next
  // report, which the drained decoder or the refresh makes.
  int32_t EndReported;
  // read.
  int32_t InputExhausted;
  int32_t ReadingPacket;
  // read: 1 while its reads fail (an error, not the end), 0 from the next packet or seek; the
  // play thread's input watch reads it.
  int32_t ReadFailing;
  // Three writers: owner sets it at open (set up); vdec counts decoded pictures while it is
  // nonzero, with IncrementUnlessZero (SharedAccess.h) so that it never undoes play's
  // clear when play shows the first picture.
  int32_t PausedOpenFrames;
  // The paused open's psPause comes after the play thread's psPlay: vdec, at the first picture,
  // and play, once psPlay is posted, each move it on by compare-and-swap (0 neither, 1 picture
  // first, 2 psPlay first); whoever comes second posts psPause.
  int32_t PausedOpenReport;
  // The seek's progress in pause: owner sets it (pkIdle or pkPaused) before SeekRequest; vdec
  // moves it to pkPictureDecoded; play returns it to pkIdle after a display; read returns it
  // to pkIdle when a seek fails or its loop ends. Each step is a whole store made only in the
  // step before it, so the sequence cannot be reordered.
  TPausedSeek PausedSeekState;
  // read sets it per seek, vdec clears it at the first picture of the new serial.
  int32_t SeekFramePending;
  // vdec: 1 once the legacy deinterlacer failed on a picture; it stays off for this playback.
  int32_t DeinterlaceFailed;
  // vdec: 1 while its deinterlacer holds a decoded picture back (queued once the next one is
  // decoded, or when the decoder drains), so that a drained seek with an empty picture queue
  // is not taken for one without a picture.
  int32_t PictureHeld;
  // The decode step of any decoder sets it (all store 1); read clears it before it puts the
  // flush packets of a seek, so a set after the clear belongs to the new serial.
  int32_t FlushConsumed;
  // read sets acStale per seek before the new serial exists; audio sets acValid for a chunk of
  // the new serial.
  TAudioClockState AudioClockState;
  // read (video stream open), set up before playback starts.
  double FrameDuration;
  // vdec counts; read resets it per seek (a count racing the reset belongs to the old serial
  // and is at most one picture off).
  int32_t PicturesSinceSeek;
  // Any thread computes the cache lazily (every computation stores the same value while
  // SyncType stays); owner clears MasterSyncCached after it changes SyncType.
  TSyncClock MasterSyncCache;
  int32_t MasterSyncCached;
  // audio.
  void* SoundTouchHandle;
  int32_t SoundTouchChannels;
  int32_t SoundTouchRate;
  double SoundTouchTempo;
  // The serial of the samples SoundTouch holds, 0 when it holds none (cleared before it is used
  // again after a seek or after a stretch played at normal speed).
  int32_t SoundTouchSerial;
  // owner, set up.
  int32_t SynchronousOpen;
  int32_t OpenInCaller;
  // An accurate seek (AccurateSeek.h): read stores the target (microseconds, the input's own
  // time), then the serials of the new packets (0: none armed); vdec and audio read them. A
  // decoder reading a pair of two seeks only drops or keeps pictures of the older serial, which
  // the refresh discards anyway.
  int64_t AccurateSeekTarget;
  int32_t AccurateSeekAfter;  // the first picture after the target is shown
  int32_t AccurateVideoSerial;
  int32_t AccurateAudioSerial;
  // vdec sets it while it holds back a picture at or before the target, and clears it once the
  // picture is queued (or dropped): a drained decoder with an empty picture queue may still
  // have that picture to give. Read it before the picture queue.
  int32_t SeekPictureHeld;
  // play stores the time (seconds) of every picture it shows (draws, or would draw without a
  // display), then sets PictureShown; read by the owner (ExactPosition).
  double ShownPicturePts;
  int32_t PictureShown;
  // The ring of the last decoded pictures (PictureRing.h; locks itself): owner creates it with
  // the state and frees it at the close, after the threads that fill it have ended.
  TPictureRing* PictureRing;
  // The numbers of the video's pictures (PictureIndex.h): the thread that opens the video stream
  // makes it before the video decoder starts; read-only after that; freed at the close.
  TPictureIndex* PictureIndex;
};

// The state is made by a zero-filling allocation and freed without destructors.
static_assert(std::is_trivial_v<TPlaybackState>, "TPlaybackState must stay a plain record");
