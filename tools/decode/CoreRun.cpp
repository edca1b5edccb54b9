// The core run; see CoreRun.h. The calling thread opens the input and reads; each stream's loop
// runs on a std::thread and writes only its own report; the reader reads the decoded-time marks
// through atomics and joins the threads before the reports are read.
#include "tools/decode/CoreRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "ffruntime/AVCodecBinding.h"
#include "ffruntime/AVFilterBinding.h"
#include "ffruntime/AVFormatBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/FFDeleters.h"
#include "ffruntime/FFHelpers.h"
#include "ffruntime/FFUtils.h"
#include "ffruntime/SDLMutexLock.h"
#include "ffruntime/UnicodeProtocol.h"
#include "player/decode/DeinterlaceStage.h"
#include "player/decode/FilterGraphs.h"
#include "player/decode/FrameDecoding.h"
#include "player/queues/PacketQueue.h"
#include "player/PlaybackState.h"
#include "player/ROZorada.h"
#include "player/base/SharedAccess.h"
#include "player/decode/StreamCodec.h"
#include "rtl/SysUtils.h"
#include "tools/decode/PictureCode.h"

namespace {

// Runs the player's queues, decoders and filter graphs over one file and records the time, serial
// and, if asked, the picture code of what comes out. Open prepares the playback state and one
// record per stream; the calling thread then reads packets into the queues while a thread per
// stream decodes and filters them. At most one seek is made during the run, and the serials tell
// output before it from output after it. Reading ends when all decoders have drained or one loop
// has left; the queues are then aborted and the threads joined before reports and errors are
// collected.
constexpr int kMaxQueueBytes = 15 * 1024 * 1024;
// The longest the reader sleeps before it looks again at the queues, the ended loops and the seek,
// so a change that nobody signals is still noticed.
constexpr uint32_t kReadWaitMs = 10;
constexpr double kSeekAfterSeconds = 1.0;

struct TStateDeleter {
  void operator()(TPlaybackState* state) const { PlaybackStateFree(state); }
};

// A missing time becomes NaN, which makes later comparisons false. A pts of 45000 in a 1/90000
// time base gives 0.5.
double Seconds(int64_t pts, AVRational tb) {
  return pts == AV_NOPTS_VALUE ? NAN : pts * ff::av_q2d(tb);
}

// "yuv420p,320x240".
std::string PictureFormat(int format, int width, int height) {
  const char* name = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
  return std::string(name ? name : "none") + "," + std::to_string(width) + "x" +
         std::to_string(height);
}

// One run over one file, on the thread that calls Run. It keeps references to the player and the
// options, so both must outlive it.
class TCoreRun {
 public:
  TCoreRun(TCustomPlayer& player, const TDecodeOptions& options)
      : FPlayer(player), FOptions(options) {}
  TCoreResult Run();

 private:
  // Lives on the heap behind a unique_ptr: its thread keeps a reference to it, and the atomics
  // cannot be moved when FStreams grows. Queue and Decoder point into FState.
  struct TStream {
    TStreamReport Report;
    TCodecContextPtr Codec;
    TPacketQueue* Queue = nullptr;
    TStreamDecoder* Decoder = nullptr;
    // This mark and LastPts are written by the stream's loop and read by the reader in SeekDue;
    // both are NaN until a time is recorded.
    std::atomic<double> FirstPts{NAN};
    std::atomic<double> LastPts{NAN};
    std::atomic<bool> Ended{false};  // the loop left early (its queue aborted, or a failure)
    std::string Error;               // why the loop failed; read after the join
    std::thread Thread;
  };

  int Open();
  int OpenStream(AVMediaType type, TPacketQueue* queue, TStreamDecoder* decoder);
  int OpenAudioGraph();
  void StartThreads();
  void Read();
  void Route(AVPacket* packet);
  bool QueuesFull() const;
  bool AnyEnded() const;
  bool AllFinished() const;
  bool SeekPending() const;
  bool SeekDue() const;
  void Seek();
  void PutDrainPackets();
  void StopThreads();

  void VideoLoop(TStream& stream);
  void AudioLoop(TStream& stream);
  void SubtitleLoop(TStream& stream);
  void Record(TStream& stream, const AVFrame* frame, double pts);
  void RecordPts(TStream& stream, double pts, int serial, int64_t code);
  void Fail(int error, const std::string& message);

  TCustomPlayer& FPlayer;
  const TDecodeOptions& FOptions;
  TCoreResult FResult;
  TInputContextPtr FInput;
  std::unique_ptr<TPlaybackState, TStateDeleter> FState;
  std::vector<std::unique_ptr<TStream>> FStreams;
  // Guards no data; SDL's timed condition wait in Read needs a locked mutex.
  SDL_mutex* FWaitMutex = nullptr;
  // Set even when the seek fails, so it is tried once.
  bool FSeekDone = false;
};

// Keeps the first failure and ignores later ones. It takes no lock because only the calling thread
// comes here; the loops leave their message in TStream::Error for StopThreads to pass on after the
// join.
void TCoreRun::Fail(int error, const std::string& message) {
  if (FResult.Error) return;
  FResult.Error = error;
  FResult.Message = message;
}

// Returns a negative error, already recorded through Fail, or 0 with at least one stream ready for
// its thread.
int TCoreRun::Open() {
  AVFormatContext* input = nullptr;
  int ret = ff::avformat_open_input(&input, LocalFileURL(FOptions.File).c_str(), nullptr, nullptr);
  if (ret < 0) {
    Fail(ret, ErrorText("cannot open " + FOptions.File, ret));
    return ret;
  }
  FInput.reset(input);
  if ((ret = ff::avformat_find_stream_info(input, nullptr)) < 0) {
    Fail(ret, ErrorText("cannot read the stream information", ret));
    return ret;
  }
  // The state takes the settings as they stand when it is made.
  FPlayer.SetVideoFilters(FOptions.VideoFilters);
  FPlayer.SetAudioFilters(FOptions.AudioFilters);
  FPlayer.SetNoVideoFilters(FOptions.NoFilters);
  FPlayer.SetNoAudioFilters(FOptions.NoFilters);
  FState.reset(PlaybackStateCreate(&FPlayer, FPlayer.TakePlaybackContext(),
                                   rtl::FileNameToWide(FOptions.File), false, true));
  if (!FState) {
    Fail(AVERROR(ENOMEM), "cannot create the playback state: " + FPlayer.LastError());
    return AVERROR(ENOMEM);
  }
  FState->FormatContext = input;
  // The player points at this run's state until Run clears the pointer, just before the state is
  // freed.
  FPlayer.FState = FState.get();
  TPlaybackState* is = FState.get();
  is->AudioStreamIndex = is->VideoStreamIndex = is->SubtitleStreamIndex = -1;
  // Video goes first, so when there is a video stream it is the front of FStreams, the one whose
  // progress decides when the seek is due.
  if ((ret = OpenStream(AVMEDIA_TYPE_VIDEO, &is->VideoPackets, &is->VideoDecoder)) < 0) return ret;
  if (!FOptions.VideoOnly) {
    if ((ret = OpenStream(AVMEDIA_TYPE_AUDIO, &is->AudioPackets, &is->AudioDecoder)) < 0)
      return ret;
    if ((ret = OpenStream(AVMEDIA_TYPE_SUBTITLE, &is->SubtitlePackets, &is->SubtitleDecoder)) < 0)
      return ret;
  }
  // Without a stream there is nothing to read for: the read loop would wait for ever.
  if (FStreams.empty()) {
    Fail(AVERROR_STREAM_NOT_FOUND, "no stream could be opened in " + FOptions.File);
    return AVERROR_STREAM_NOT_FOUND;
  }
  return 0;
}

// Opens the best stream of a kind, when the input has one: its codec, its queue, its decoder.
int TCoreRun::OpenStream(AVMediaType type, TPacketQueue* queue, TStreamDecoder* decoder) {
  const int index = ff::av_find_best_stream(FInput.get(), type, -1, -1, nullptr, 0);
  // A kind the file lacks is no failure: a clip without sound simply gets no audio stream.
  if (index < 0) return 0;
  AVStream* st = FInput->streams[index];
  // Cover art is a single still picture marked as a video stream, so it is not decoded.
  if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) return 0;
  auto stream = std::make_unique<TStream>();
  int ret = 0;
  stream->Codec = OpenStreamCodec(st, nullptr, &ret);
  if (!stream->Codec) {
    Fail(ret, ErrorText("cannot open the decoder of stream " + std::to_string(index), ret));
    return ret;
  }
  stream->Report.Index = index;
  stream->Report.Type = type;
  stream->Queue = queue;
  stream->Decoder = decoder;
  TPlaybackState* is = FState.get();
  if (type == AVMEDIA_TYPE_VIDEO) {
    is->VideoStreamIndex = index;
    is->VideoStream = st;
    stream->Report.Format =
        PictureFormat(stream->Codec->pix_fmt, stream->Codec->width, stream->Codec->height);
  } else if (type == AVMEDIA_TYPE_AUDIO) {
    is->AudioStreamIndex = index;
    is->AudioStream = st;
  } else {
    is->SubtitleStreamIndex = index;
    is->SubtitleStream = st;
    stream->Report.Format = ff::avcodec_get_name(stream->Codec->codec_id);
  }
  PacketQueueStart(queue);
  // The decoder gets the same condition that Read waits on.
  DecoderInit(decoder, stream->Codec.get(), queue, is->ContinueReadCond);
  // The move leaves stream empty, so the code after it must use type and the state instead.
  FStreams.push_back(std::move(stream));
  if (type == AVMEDIA_TYPE_AUDIO && !FOptions.NoFilters) return OpenAudioGraph();
  return 0;
}

// The audio graph as the audio component opens it: built for the codec's format, and the device
// format then taken from what the graph puts out (the device here accepts any format).
int TCoreRun::OpenAudioGraph() {
  TPlaybackState* is = FState.get();
  const AVCodecContext* codec = is->AudioDecoder.CodecContext;
  TAudioParams& source = is->AudioFilterSource;
  source.Freq = codec->sample_rate;
  source.Channels = codec->ch_layout.nb_channels;
  // The mask in the layout's union has a meaning only in native order; for other orders 0 stands
  // for no mask.
  source.ChannelLayout =
      codec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE
          ? ValidChannelLayout(source.Channels, static_cast<int64_t>(codec->ch_layout.u.mask))
          : 0;
  source.Fmt = codec->sample_fmt;
  const int ret = ConfigureAudioFilters(is, FPlayer.AudioFilters(), false);
  if (ret < 0) {
    Fail(ret, ErrorText("cannot build the audio graph", ret));
    return ret;
  }
  const AVFilterLink* output = is->OutAudioFilter->inputs[0];
  TAudioParams& target = is->AudioTarget;
  // The sample format is fixed, the rest follows the graph's output: 44100 Hz stereo in native
  // order gives 44100, 2 channels and mask 3.
  target.Fmt = AV_SAMPLE_FMT_S16;
  target.Freq = output->sample_rate;
  target.Channels = output->ch_layout.nb_channels;
  target.ChannelLayout = output->ch_layout.order == AV_CHANNEL_ORDER_NATIVE
                             ? static_cast<int64_t>(output->ch_layout.u.mask)
                             : 0;
  return 0;
}

void TCoreRun::StartThreads() {
  for (auto& stream : FStreams) {
    TStream& s = *stream;
    s.Thread = std::thread([this, &s] {
      if (s.Report.Type == AVMEDIA_TYPE_VIDEO)
        VideoLoop(s);
      else if (s.Report.Type == AVMEDIA_TYPE_AUDIO)
        AudioLoop(s);
      else
        SubtitleLoop(s);
      // Set on every way out of the loop, since this is how the reader learns that a queue has
      // lost its consumer and would never drain.
      s.Ended = true;
    });
  }
}

// A time of NaN leaves FirstPts unset, so the next call tries again and the span in SeekDue starts
// at the first real time.
void TCoreRun::RecordPts(TStream& stream, double pts, int serial, int64_t code) {
  stream.Report.Frames.push_back({pts, serial, code});
  if (std::isnan(stream.FirstPts.load())) stream.FirstPts = pts;
  stream.LastPts = pts;
}

// The code stays -1 when codes were not asked for, when the stream is not video, or when the
// picture's code cannot be read.
void TCoreRun::Record(TStream& stream, const AVFrame* frame, double pts) {
  int64_t code = -1;
  if (FOptions.ReadFrameCodes && stream.Report.Type == AVMEDIA_TYPE_VIDEO) {
    const framecode::TReading reading = ReadPictureCode(frame);
    if (reading.Readable) code = reading.Frame;
  }
  RecordPts(stream, pts, stream.Decoder->PacketSerial, code);
}

// Sends each decoded picture through the deinterlace stage, which passes pictures on to the filter
// lambda; that feeds the graph and records what comes out. With filters off, pictures are recorded
// just as decoded. The graph and its configuration are local to this thread.
void TCoreRun::VideoLoop(TStream& stream) {
  TPlaybackState* is = FState.get();
  TFramePtr frame(ff::av_frame_alloc());
  TFramePtr filtered(ff::av_frame_alloc());
  TFilterGraphPtr graph;
  TVideoGraphConfig config;
  // Interlaced pictures pass the chain's leading deinterlacer first, as in the player.
  TDeinterlaceStage stage(*is->Context);
  stage.SetFilter(SplitDeinterlacer(FPlayer.VideoFilters()).Deinterlacer);
  const AVRational streamTb = is->VideoStream->time_base;
  const auto filter = [&](AVFrame* picture) {
    if (VideoGraphNeedsRebuild(*is->Context, config, picture, is->VideoDecoder.PacketSerial)) {
      // The rebuild may replace the graph through the pointer, so ownership leaves the smart
      // pointer for the call and is taken back before the result is looked at; a failure then
      // leaks nothing.
      AVFilterGraph* current = graph.release();
      const int ret =
          RebuildVideoGraph(is, &current, &config, picture, is->VideoDecoder.PacketSerial);
      graph.reset(current);
      if (ret < 0) {
        stream.Error = ErrorText("configure_video_filters() failed", ret);
        return ret;
      }
      stream.Report.Format =
          PictureFormat(config.PictureFormat, config.PictureWidth, config.PictureHeight);
    }
    const int ret = ff::av_buffersrc_add_frame(is->InVideoFilter, picture);
    if (ret < 0) {
      stream.Error = "the video graph refused a picture";
      return ret;
    }
    // One picture in may give none, one or several out, so the sink is emptied after each. Times
    // out of the graph count in config.TimeBase, not in the stream's time base.
    while (ff::av_buffersink_get_frame_flags(is->OutVideoFilter, filtered.get(), 0) >= 0) {
      Record(stream, filtered.get(), Seconds(filtered->pts, config.TimeBase));
      ff::av_frame_unref(filtered.get());
    }
    return 0;
  };
  while (frame && filtered) {
    const int got = GetVideoFrame(is, frame.get());
    if (got < 0) break;
    if (got == 0) {
      // The decoder drained: the picture the deinterlacer holds is the last one.
      const int serial = is->VideoDecoder.PacketSerial;
      // A result of 0 alone may just mean no picture this time; only Finished equal to the current
      // serial shows that the decoder has drained.
      if (LoadShared(is->VideoDecoder.Finished) == serial && stage.Flush(serial, filter) < 0) break;
      continue;
    }
    if (FPlayer.NoVideoFilters()) {
      stream.Report.Format = PictureFormat(frame->format, frame->width, frame->height);
      Record(stream, frame.get(), Seconds(frame->pts, streamTb));
      ff::av_frame_unref(frame.get());
      continue;
    }
    TakeStreamFieldOrder(frame.get(), is->VideoStream->codecpar->field_order);
    if (stage.Push(frame.get(), streamTb, is->VideoDecoder.PacketSerial, filter) < 0) break;
  }
}

// One frame object serves both ways: the graph's source takes over its contents and leaves it
// empty, and the sink then fills it again.
void TCoreRun::AudioLoop(TStream& stream) {
  TPlaybackState* is = FState.get();
  TFramePtr frame(ff::av_frame_alloc());
  int lastSerial = -1;
  auto describe = [&stream](const AVFrame* f) {
    const char* name = ff::av_get_sample_fmt_name(static_cast<AVSampleFormat>(f->format));
    stream.Report.Format = std::string(name ? name : "none") + "," +
                           std::to_string(f->sample_rate) + "Hz," +
                           std::to_string(f->ch_layout.nb_channels) + "ch";
  };
  while (frame) {
    const int got = DecodeStep({*is->Context, is}, &is->AudioDecoder, frame.get(), nullptr);
    if (got < 0) break;
    if (got == 0) continue;
    if (FPlayer.NoAudioFilters()) {
      describe(frame.get());
      // Decoded audio times are taken as counts of samples: 24000 at 48000 Hz is 0.5 seconds.
      // Filtered frames below use the time base of the sink's input instead.
      Record(stream, frame.get(), Seconds(frame->pts, AVRational{1, frame->sample_rate}));
      ff::av_frame_unref(frame.get());
      continue;
    }
    const int serial = is->AudioDecoder.PacketSerial;
    if (AudioGraphNeedsRebuild(is, frame.get(), lastSerial, serial) &&
        RebuildAudioGraph(is, frame.get(), &lastSerial, serial) < 0) {
      stream.Error = "cannot rebuild the audio graph";
      break;
    }
    if (ff::av_buffersrc_add_frame(is->InAudioFilter, frame.get()) < 0) {
      stream.Error = "the audio graph refused a frame";
      break;
    }
    while (ff::av_buffersink_get_frame_flags(is->OutAudioFilter, frame.get(), 0) >= 0) {
      describe(frame.get());
      Record(stream, frame.get(), Seconds(frame->pts, is->OutAudioFilter->inputs[0]->time_base));
      ff::av_frame_unref(frame.get());
      // A seek has changed the queue's serial meanwhile, so what the sink still holds belongs to
      // the old position and is not taken.
      if (LoadShared(is->AudioPackets.Serial) != is->AudioDecoder.PacketSerial) break;
    }
  }
}

void TCoreRun::SubtitleLoop(TStream& stream) {
  TPlaybackState* is = FState.get();
  AVSubtitle subtitle{};
  for (;;) {
    const int got = DecodeStep({*is->Context, is}, &is->SubtitleDecoder, nullptr, &subtitle);
    if (got < 0) break;
    if (got == 0) continue;
    // Subtitle times are in microseconds, so 2500000 gives 2.5. A missing time counts as 0 here,
    // not as NaN as for pictures and sound.
    const double pts = subtitle.pts == AV_NOPTS_VALUE ? 0 : subtitle.pts / double(AV_TIME_BASE);
    RecordPts(stream, pts, is->SubtitleDecoder.PacketSerial, -1);
    ff::avsubtitle_free(&subtitle);
  }
}

// Full when the three queues together pass 15 MiB, or when every open stream has more than
// kReadAheadPackets waiting. Until the byte limit, one stream short of packets keeps the reader
// going, because its next packet may lie behind many of the others.
bool TCoreRun::QueuesFull() const {
  const TPlaybackState* is = FState.get();
  const int bytes = LoadShared(is->VideoPackets.Size) + LoadShared(is->AudioPackets.Size) +
                    LoadShared(is->SubtitlePackets.Size);
  if (bytes > kMaxQueueBytes) return true;
  return std::all_of(FStreams.begin(), FStreams.end(),
                     [](const auto& s) { return LoadShared(s->Queue->Count) > kReadAheadPackets; });
}

bool TCoreRun::AnyEnded() const {
  return std::any_of(FStreams.begin(), FStreams.end(),
                     [](const auto& s) { return s->Ended.load(); });
}

// Finished holds the serial at which a decoder drained. With both at 1 the stream is done; once a
// seek moves the queue to 2, the old 1 no longer matches and the stream must drain again.
bool TCoreRun::AllFinished() const {
  return std::all_of(FStreams.begin(), FStreams.end(), [](const auto& s) {
    return LoadShared(s->Decoder->Finished) == LoadShared(s->Queue->Serial);
  });
}

// A negative SeekSeconds means that no seek is wanted.
bool TCoreRun::SeekPending() const { return FOptions.SeekSeconds >= 0 && !FSeekDone; }

// Due once the first stream has decoded its first second.
bool TCoreRun::SeekDue() const {
  if (!SeekPending() || FStreams.empty()) return false;
  const TStream& first = *FStreams.front();
  // With a first time of 10.0 the seek is due at 11.0. While either mark is NaN the difference is
  // NaN and the comparison is false.
  return first.LastPts.load() - first.FirstPts.load() >= kSeekAfterSeconds;
}

// Runs on the reader's thread, the only one that touches the input once the loops have started.
void TCoreRun::Seek() {
  FSeekDone = true;
  // The wanted time counts from the file's own start: a start of 1400000 and a seek to 5 seconds
  // give the target 6400000 microseconds.
  const int64_t start = FInput->start_time == AV_NOPTS_VALUE ? 0 : FInput->start_time;
  // The file's start time is outside input too: a target that does not fit is no seek.
  const std::optional<int64_t> offset = rtl::SecondsToMicroseconds(FOptions.SeekSeconds);
  int64_t target = 0;
  // Stream -1 makes the target count in microseconds, and the open limits let the demuxer land on
  // either side of it.
  const int ret = offset && !__builtin_add_overflow(start, *offset, &target)
                      ? ff::avformat_seek_file(FInput.get(), -1, INT64_MIN, target, INT64_MAX, 0)
                      : AVERROR(ERANGE);
  // A failed seek does not end the run: the queues are flushed all the same and reading goes on
  // where the input stands.
  if (ret < 0) FPlayer.Log(llError, "%s: error while seeking", FOptions.File.c_str());
  for (auto& stream : FStreams) {
    // Old packets go first, then the flush packet enters the empty queue ahead of any packet from
    // the new position. The serial is read after that, so SeekSerial marks the output that follows
    // the seek.
    PacketQueueFlush(stream->Queue);
    PacketQueuePut(stream->Queue, &FPlayer.FFlushPacket);
    stream->Report.SeekSerial = LoadShared(stream->Queue->Serial);
  }
}

void TCoreRun::Route(AVPacket* packet) {
  for (auto& stream : FStreams)
    if (stream->Report.Index == packet->stream_index) {
      PacketQueuePut(stream->Queue, packet);
      return;
    }
  // No open stream wants this packet, so no queue takes it over and it must be released here.
  ff::av_packet_unref(packet);
}

// An empty packet for each stream, behind its last real one, makes the decoder give out the frames
// it still holds; without it AllFinished would not come true.
void TCoreRun::PutDrainPackets() {
  for (auto& stream : FStreams) PacketQueuePutNull(stream->Queue, stream->Report.Index);
}

void TCoreRun::Read() {
  TPlaybackState* is = FState.get();
  bool eof = false;
  for (;;) {
    // A loop that gave up leaves its queue undrained: the run ends with its failure.
    if (AnyEnded()) break;
    // The seek waits for the first second, or for the end of an input that is shorter.
    if (SeekDue() || (eof && SeekPending() && AllFinished())) {
      Seek();
      // Reading must start again after the seek. If the seek failed at the end of the input, the
      // next read fails again and puts new drain packets, so the decoders can finish under the new
      // serial.
      eof = false;
    }
    if (eof) {
      // At the end of the input the reader stays until the decoders have caught up, since leaving
      // sooner would abort queues that still hold packets.
      if (AllFinished()) break;
    } else if (!QueuesFull()) {
      AVPacket packet{};
      if (ff::av_read_frame(FInput.get(), &packet) >= 0) {
        Route(&packet);
        // Goes straight to the next packet; the wait below is only for full queues or for decoders
        // that are finishing.
        continue;
      }
      PutDrainPackets();
      eof = true;
    }
    TSDLMutexLock lock(FPlayer.FSDL, FWaitMutex);
    FPlayer.FSDL.SDL_CondWaitTimeout(is->ContinueReadCond, FWaitMutex, kReadWaitMs);
  }
}

void TCoreRun::StopThreads() {
  // All queues are aborted before the first join, because a loop blocked on its queue leaves only
  // when that queue is aborted.
  for (auto& stream : FStreams) PacketQueueAbort(stream->Queue);
  for (auto& stream : FStreams)
    if (stream->Thread.joinable()) stream->Thread.join();
  for (auto& stream : FStreams) {
    // Only after all joins, since the loops use their decoders and write Error until they return.
    DecoderDestroy(stream->Decoder);
    if (!stream->Error.empty())
      Fail(AVERROR_EXTERNAL,
           "stream " + std::to_string(stream->Report.Index) + ": " + stream->Error);
  }
}

// A failed Open skips the threads but still passes through the collection and cleanup below, so
// the result carries the error and any streams opened so far.
TCoreResult TCoreRun::Run() {
  const auto started = std::chrono::steady_clock::now();
  if (Open() >= 0) {
    FWaitMutex = FPlayer.FSDL.SDL_CreateMutex();
    StartThreads();
    Read();
    StopThreads();
    FPlayer.FSDL.SDL_DestroyMutex(FWaitMutex);
  }
  // Taken after the join and before the cleanup, so freeing the state is not part of the time.
  FResult.Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  for (auto& stream : FStreams) FResult.Streams.push_back(std::move(stream->Report));
  // Streams were opened by kind, video first; the result lists them in the file's order.
  std::sort(FResult.Streams.begin(), FResult.Streams.end(),
            [](const auto& a, const auto& b) { return a.Index < b.Index; });
  // The audio graph hangs on the state and is freed while the state still exists; the video graph
  // has already gone with VideoLoop. FState is null when Open failed early.
  if (FState) ff::avfilter_graph_free(&FState->AudioGraph);
  FPlayer.FState = nullptr;
  FState.reset();
  // The records hold pointers into the state just freed, so they are dropped without being used
  // again.
  FStreams.clear();
  return FResult;
}

}  // namespace

// Each call makes a new TCoreRun, so the seek flag and the first error start afresh.
TCoreResult RunCore(TCustomPlayer& player, const TDecodeOptions& options) {
  TCoreRun run(player, options);
  return run.Run();
}
