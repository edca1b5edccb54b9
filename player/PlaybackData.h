// The player's per-file records: packet queues, frame queues, clocks, decoder records, audio
// formats and the playback state that holds them all. The state is allocated zero-filled when a
// file is opened (the open operation, on the caller's thread) and freed when it is closed; the
// read thread, the decoder threads, the play thread and SDL's audio callback share it. Each field
// group below says which thread writes it and which lock guards it; fields without a lock are
// single aligned values with one writer, read by the others without locking (see SharedAccess.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <SDL/SDL.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

class TCustomPlayer;
struct AVFilterContext;
struct AVFilterGraph;
struct SwrContext;
struct SwsContext;
struct RDFTContext;

// A packet queue accounts every packet as its payload plus this node overhead (the node record of
// the 32-bit build: an 80-byte packet and two 32-bit fields), whatever the node's size here.
inline constexpr int32_t kPacketNodeOverhead = 88;

// One queued packet.
struct TPacketNode {
  AVPacket Packet;     // shallow copy of the queued packet; the node owns its buffers
  TPacketNode* Next;   // nil at the tail
  int32_t Serial;      // the queue's serial when the packet was put
};

// A thread-safe FIFO of compressed packets with a generation counter. The read thread is the only
// producer, one decoder thread the only consumer.
struct TPacketQueue {
  // Guarded by Mutex (put, get, flush, abort, start); AbortRequest and Serial are also read
  // without the lock by the decode step and the clocks.
  TPacketNode* First;
  TPacketNode* Last;
  int32_t Count;
  int32_t Size;          // bytes: payload + kPacketNodeOverhead per node
  int32_t AbortRequest;  // nonzero: stopped (also right after init)
  int32_t Serial;        // incremented by every put of the flush packet
  // Created by init, destroyed by destroy; Cond is signalled on every put and on abort.
  SDL_mutex* Mutex;
  SDL_cond* Cond;
};

// A presentation clock. Written by its one owner thread (audio callback, play thread, caller or
// read thread, see TPlaybackState), read by every thread without a lock.
struct TPlaybackClock {
  double Pts;          // seconds, value at the last set
  double PtsDrift;     // Pts - LastUpdated
  double LastUpdated;  // monotonic seconds of the last set
  double Speed;        // 1.0 normal
  int32_t Serial;      // serial of the packets the value came from
  int32_t Paused;      // nonzero: frozen at Pts
  int32_t* QueueSerial;  // the serial this clock follows
  uint8_t SerialCheck;   // true: a stale serial reads as NaN
};

// One slot of a frame queue.
struct TQueuedFrame {
  AVFrame* Frame;        // allocated once at queue init
  AVSubtitle Subtitle;   // subpicture slots
  int32_t Serial;
  double Pts;            // seconds, NaN when unknown
  double Duration;       // seconds
  int64_t Pos;           // byte position of the source packet, -1 when unknown
  // Picture slots only; Allocated and AllocFailed are guarded by the queue's Mutex.
  SDL_Overlay* Overlay;
  int32_t Allocated;
  int32_t Width, Height;  // picture size rounded down to even numbers
  AVRational Sar;
  int32_t AllocFailed;
};

inline constexpr int32_t kFrameQueueSlots = 16;

// A fixed ring of decoded frames with one producer (a decoder thread) and one consumer.
struct TFrameQueue {
  TQueuedFrame Frames[kFrameQueueSlots];
  // WriteIndex: the producer's alone; ReadIndex and ReadIndexShown: the consumer's alone.
  int32_t ReadIndex;
  int32_t WriteIndex;
  // Guarded by Mutex.
  int32_t Count;
  // Fixed at init.
  int32_t MaxSize;
  int32_t KeepLast;
  // Consumer only.
  int32_t ReadIndexShown;
  SDL_mutex* Mutex;
  SDL_cond* Cond;
  TPacketQueue* Packets;   // its AbortRequest ends every wait on this queue
  int32_t DisplayedIndex;  // written by the display step, read by the snapshot
};

// The decoding state of one stream; touched only by its decoder thread (and its opener).
struct TStreamDecoder {
  AVPacket Packet;         // the packet being decoded, owned
  AVPacket PendingPacket;  // the part of Packet not yet given to the codec
  TPacketQueue* Queue;
  AVCodecContext* CodecContext;
  int32_t PacketSerial;
  int32_t Finished;        // 0, or the serial at which the decoder was drained
  int32_t PacketPending;
  SDL_cond* EmptyQueueCond;  // the state's ContinueReadCond
  int64_t StartPts;
  AVRational StartPtsTb;
  int64_t NextPts;           // predicted pts of the next audio frame
  AVRational NextPtsTb;
};

// An audio format.
struct TAudioParams {
  int32_t Freq;
  int32_t Channels;
  int64_t ChannelLayout;  // FFmpeg channel mask, 0 when unknown
  AVSampleFormat Fmt;
  int32_t FrameSize;      // bytes per sample frame of all channels
  int32_t BytesPerSec;
};

inline constexpr int32_t kSilenceBufferSize = 512;
inline constexpr int32_t kSampleArraySize = 8 * 65536;
inline constexpr int32_t kFileNameChars = 1024;

// Which clock leads playback (SyncType, master sync type).
enum TSyncClock : int32_t { scAudio = 0, scVideo = 1, scExternal = 2 };

// Everything that belongs to one opened file. Allocated zero-filled (about 1 MB) and never copied.
struct TPlaybackState {
  // Caller (open).
  SDL_Thread* ReadThread;
  // Read thread (stream open).
  SDL_Thread* VideoThread;
  SDL_Thread* AudioThread;
  // Caller.
  const AVInputFormat* InputFormat;
  // Play thread.
  int32_t BackgroundPainted;
  // Caller (close).
  int32_t AbortRequest;
  // Play thread.
  int32_t ForceRefresh;
  // Caller.
  int32_t Paused;
  // Read thread.
  int32_t LastPaused;
  int32_t QueueAttachmentsRequest;
  // Seek hand-off: the caller writes the target fields, then sets SeekRequest; the read thread
  // clears it.
  int32_t SeekRequest;
  int32_t SeekFlags;
  int64_t SeekTarget;
  int64_t SeekRelative;
  // Read thread.
  int32_t ReadPauseResult;
  AVFormatContext* FormatContext;
  int32_t Realtime;
  // Clocks: AudClock by the audio callback, VidClock by the play thread (under the picture
  // queue's Mutex), ExtClock by the caller (pause, speed) and the read thread (seek).
  TPlaybackClock AudClock;
  TPlaybackClock VidClock;
  TPlaybackClock ExtClock;
  // Frame queues: each guarded by its own Mutex; producers are the decoder threads, consumers
  // the play thread (pictures, subtitles) and the audio callback (samples).
  TFrameQueue PictureQueue;
  TFrameQueue SubpictureQueue;
  TFrameQueue SampleQueue;
  // Each by its own decoder thread.
  TStreamDecoder AudioDecoder;
  TStreamDecoder VideoDecoder;
  TStreamDecoder SubtitleDecoder;
  // Read thread.
  int32_t AudioStreamIndex;
  // Caller.
  int32_t SyncType;
  // Audio callback.
  double AudioClockTime;
  int32_t AudioClockSerial;
  double AudioDiffCum;
  // Read thread.
  double AudioDiffAvgCoef;
  double AudioDiffThreshold;
  // Audio callback.
  int32_t AudioDiffAvgCount;
  // Read thread; AudioPackets guarded by its Mutex.
  AVStream* AudioStream;
  TPacketQueue AudioPackets;
  int32_t AudioHwBufSize;
  // Never written (zero).
  uint8_t SilenceBuffer[kSilenceBufferSize];
  // Audio callback.
  uint8_t* AudioBuffer;
  uint8_t* AudioBuffer1;
  uint32_t AudioBufferSize;
  uint32_t AudioBuffer1Size;
  int32_t AudioBufferIndex;
  int32_t AudioWriteBufSize;
  TAudioParams AudioSource;
  // Read thread (component open) and audio decoder thread (rebuilds).
  TAudioParams AudioFilterSource;
  // Read thread.
  TAudioParams AudioTarget;
  // Audio callback.
  SwrContext* ResampleContext;
  // Read thread.
  int32_t ShowMode;
  // Audio callback.
  int16_t SampleArray[kSampleArraySize];
  int32_t SampleArrayIndex;
  // Play thread.
  int32_t LastIStart;
  RDFTContext* Rdft;
  int32_t RdftBits;
  float* RdftData;
  int32_t XPos;
  double LastVisTime;
  // Read thread; SubtitlePackets guarded by its Mutex.
  SDL_Thread* SubtitleThread;
  int32_t SubtitleStreamIndex;
  AVStream* SubtitleStream;
  TPacketQueue SubtitlePackets;
  // Play thread; the caller on resume.
  double FrameTimer;
  // Video decoder thread.
  double FrameLastReturnedTime;
  double FrameLastFilterDelay;
  // Read thread; VideoPackets guarded by its Mutex.
  int32_t VideoStreamIndex;
  AVStream* VideoStream;
  TPacketQueue VideoPackets;
  double MaxFrameDuration;
  // Video decoder thread.
  SwsContext* ScaleContext;
  // Play thread.
  SDL_Rect LastDisplayRect;
  // Caller.
  wchar_t FileName[kFileNameChars];
  // Play thread.
  int32_t Width, Height;
  // Caller (always 0).
  int32_t XLeft, YTop;
  // Video decoder thread.
  AVFilterContext* InVideoFilter;
  AVFilterContext* OutVideoFilter;
  // Read thread (component open) and audio decoder thread (rebuilds).
  AVFilterContext* InAudioFilter;
  AVFilterContext* OutAudioFilter;
  AVFilterGraph* AudioGraph;
  // Created by the caller.
  SDL_cond* ContinueReadCond;
  // Caller.
  TCustomPlayer* Owner;
  // Read thread.
  int32_t OpenStatus;     // 0 pending, 1 opened, -1 failed, -2 failure already handled
  int64_t StartTime;      // microseconds, 0 when unknown
  int64_t Duration;       // microseconds, -1 when unknown
  int64_t AudioDuration;  // microseconds, -1 when unknown
  int32_t IsImageSequence;
  int32_t IsCaptureDevice;
  int32_t EofLogged;
  int32_t ReadErrorLogged;
  // Position reporter and video decoder thread.
  int32_t EndReported;
  // Read thread.
  int32_t InputExhausted;
  int32_t ReadingPacket;
  // Caller, video decoder thread, play thread (and the read thread for PausedSeekState).
  int32_t PausedOpenFrames;
  int32_t PausedSeekState;
  // Read thread and video decoder thread.
  int32_t SeekFramePending;
  // Decode step of any decoder; cleared by the read thread when it seeks.
  int32_t FlushConsumed;
  // Read thread and audio callback.
  int32_t AudioClockState;
  // Read thread, caller.
  double FrameDuration;
  // Video decoder thread, read thread.
  int32_t PicturesSinceSeek;
  // Any thread, lazily; the caller clears MasterSyncCached when SyncType changes.
  int32_t MasterSyncCache;
  int32_t MasterSyncCached;
  // Audio callback.
  void* SoundTouchHandle;
  int32_t SoundTouchChannels;
  int32_t SoundTouchRate;
  double SoundTouchTempo;
  // Caller.
  int32_t SynchronousOpen;
  int32_t OpenInCaller;
};

// The state is made by a zero-filling allocation and freed without destructors.
static_assert(std::is_trivial_v<TPlaybackState>, "TPlaybackState must stay a plain record");
