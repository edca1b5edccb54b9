// The video and subtitle decoder threads; see VideoDecoderThread.h.
//
// The video thread owns its filter graph, the deinterlacing stage ahead of it, the legacy
// deinterlacer, its frames and the picture it holds back during an accurate seek; it writes the
// state's filter-delay fields and the hand-off flags (SeekFramePending, PausedSeekState,
// EndReported, PausedOpenFrames, PictureHeld, SeekPictureHeld) and the component's FSeeking,
// each as one whole store.
#include "player/input/VideoDecoderThread.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <cmath>
#include <exception>
#include <memory>

#include "ffruntime/AVCodecBinding.h"
#include "ffruntime/AVFilterBinding.h"
#include "ffruntime/AVFormatBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/FFDeleters.h"
#include "ffruntime/FFHelpers.h"
#include "ffruntime/FFUtils.h"
#include "player/clock/AccurateSeek.h"
#include "player/decode/Deinterlace.h"
#include "player/decode/DeinterlaceStage.h"
#include "player/decode/FilterGraphs.h"
#include "player/decode/FrameDecoding.h"
#include "player/queues/FrameQueue.h"
#include "player/output/FrameStep.h"
#include "player/decode/PictureIndex.h"
#include "player/output/PictureRing.h"
#include "player/clock/PlaybackClock.h"
#include "player/output/QueuePicture.h"
#include "player/base/PlaybackContext.h"
#include "player/base/SharedAccess.h"
#include "player/base/UserEvents.h"
#include "player/decode/SubtitleBlend.h"
#include "player/output/VideoSurface.h"
#include "rtl/Exception.h"
#include "rtl/SyncObjs.h"

namespace {

constexpr double kFilterDelayOutlier = 1.0;  // seconds

double FrameDurationOf(AVRational frameRate) {
  return frameRate.num && frameRate.den ? ff::av_q2d(AVRational{frameRate.den, frameRate.num})
                                        : 0.0;
}

double PtsSeconds(int64_t pts, AVRational timeBase) {
  return pts == AV_NOPTS_VALUE ? NAN : pts * ff::av_q2d(timeBase);
}

class TVideoDecoderLoop {
 public:
  explicit TVideoDecoderLoop(TPlaybackState* is)
      : FState(is),
        FContext(*is->Context),
        FFrame(ff::av_frame_alloc()),
        FFiltered(ff::av_frame_alloc()),
        FStage(*is->Context),
        FHeld(ff::av_frame_alloc()),
        FSkipped(ff::av_frame_alloc()),
        FLater(ff::av_frame_alloc()) {
    const AVCodecContext* codec = is->VideoDecoder.CodecContext;
    FTimeBase = is->VideoStream->time_base;
    FFrameRate = ff::av_guess_frame_rate(is->FormatContext, is->VideoStream, nullptr);
    FPictureWidth = EvenDown(codec->width);
    FPictureHeight = EvenDown(codec->height);
    FPictureFormat = codec->pix_fmt;
  }

  void Run();

 private:
  // The picture decoded: 1 queued on, 0 nothing to do, -1 the thread ends.
  int QueueDecoded();
  int QueueDirect();
  int QueueFiltered();
  int FlushStage();
  int FilterPicture(AVFrame* picture);
  int Queue(AVFrame* frame, AVRational timeBase);
  // Queues a picture to be shown: 0 or more queued, -1 the picture queue was aborted.
  int Show(AVFrame* picture, double pts, double duration, int64_t pos, int serial);
  // An accurate seek's picture at or before the target waits until the next one tells whether
  // it is the last of them; the one it replaces goes to the ring of decoded pictures.
  void Hold(AVFrame* picture, double pts, double duration, int64_t pos, int serial);
  // Shows the held picture when it is of serial (it is the last one at or before the target),
  // drops it otherwise.
  int ShowHeld(int serial);
  int ShowHeldAtEnd();
  // An exact seek's pictures that lie before its target beyond the ring's reach are only
  // decoded: the latest of them is kept unfiltered (FSkipped), in case no later picture comes
  // at or before the target (a gap in the pictures' times) and it is the one to show. True when
  // the decoded picture was set aside so.
  bool SkipBeforeTarget(int* ret);
  int QueueSkippedAtEnd();
  void DropSkipped();
  void PictureDecoded();
  void MarkSeekPicture();
  void ReportPausedOpen();

  TPlaybackState* const FState;
  const TPlaybackContext& FContext;
  TFramePtr FFrame;
  TFramePtr FFiltered;  // what the video graph gives out
  TDeinterlaceStage FStage;
  TFilterGraphPtr FGraph;
  TVideoGraphConfig FConfig;
  TDeinterlacer FDeinterlacer;
  AVRational FTimeBase{0, 1};
  AVRational FFrameRate{0, 1};
  int FPictureWidth = 0;
  int FPictureHeight = 0;
  AVPixelFormat FPictureFormat = AV_PIX_FMT_NONE;
  TFramePtr FHeld;  // empty when none is held
  double FHeldPts = 0;
  double FHeldDuration = 0;
  int64_t FHeldPos = -1;
  int FHeldSerial = 0;
  TFramePtr FSkipped;  // empty when none is set aside
  int FSkippedSerial = 0;
  TFramePtr FLater;  // the picture decoded while the set-aside one is queued first
};

void TVideoDecoderLoop::Run() {
  if (!FFrame || !FFiltered || !FHeld || !FSkipped || !FLater) return;
  const AVCodecContext* codec = FState->VideoDecoder.CodecContext;
  RequestFirstOverlay(
      FState, codec->width, codec->height,
      ff::av_guess_sample_aspect_ratio(FState->FormatContext, FState->VideoStream, nullptr));
  for (;;) {
    const int got = GetVideoFrame(FState, FFrame.get());
    if (got < 0) {
      FContext.Log(llError, "Error: get_video_frame() return %d", got);
      return;
    }
    if (got == 0) {
      if (QueueSkippedAtEnd() < 0 || FlushStage() < 0 || ShowHeldAtEnd() < 0) return;
      continue;
    }
    int ret = 0;
    if (SkipBeforeTarget(&ret)) continue;
    if (ret < 0 || QueueDecoded() < 0) return;
  }
}

int TVideoDecoderLoop::QueueDecoded() {
  return FContext.Settings.NoVideoFilters ? QueueDirect() : QueueFiltered();
}

bool TVideoDecoderLoop::SkipBeforeTarget(int* ret) {
  AVFrame* frame = FFrame.get();
  const int serial = FState->VideoDecoder.PacketSerial;
  if (FSkipped->data[0] && FSkippedSerial != serial) DropSkipped();
  const double pts = PtsSeconds(frame->pts, FTimeBase);
  const int reach = FState->PictureRing->CapacityFor(frame->format, frame->width, frame->height);
  if (PictureBeyondRingReach(FState, serial, pts, FrameDurationOf(FFrameRate), reach)) {
    ff::av_frame_unref(FSkipped.get());
    if (!AccurateSeekShowsNext(FState)) {  // else no picture before the target is shown
      ff::av_frame_move_ref(FSkipped.get(), frame);
      FSkippedSerial = serial;
      StoreShared(FState->SeekPictureHeld, 1);
    }
    ff::av_frame_unref(frame);
    return true;
  }
  if (!FSkipped->data[0]) return false;
  if (PictureAtOrBeforeTarget(FState, serial, pts)) {
    DropSkipped();  // a later picture at or before the target takes its place
    return false;
  }
  // The first picture after the target: the one set aside is the target's, queued first.
  ff::av_frame_move_ref(FLater.get(), frame);
  ff::av_frame_move_ref(frame, FSkipped.get());
  *ret = QueueDecoded();
  ff::av_frame_unref(frame);
  ff::av_frame_move_ref(frame, FLater.get());
  return false;
}

// The decoder drained at the set-aside picture's serial: it is the last before the target.
int TVideoDecoderLoop::QueueSkippedAtEnd() {
  const TStreamDecoder& decoder = FState->VideoDecoder;
  if (!FSkipped->data[0] || LoadShared(decoder.Finished) != decoder.PacketSerial) return 0;
  if (FSkippedSerial != decoder.PacketSerial) {
    DropSkipped();
    return 0;
  }
  ff::av_frame_move_ref(FFrame.get(), FSkipped.get());
  return QueueDecoded();
}

void TVideoDecoderLoop::DropSkipped() {
  ff::av_frame_unref(FSkipped.get());
  if (!FHeld->data[0]) StoreShared(FState->SeekPictureHeld, 0);
}

int TVideoDecoderLoop::Queue(AVFrame* frame, AVRational timeBase) {
  AVFrame* picture =
      FDeinterlacer.Apply(FState, frame, FPictureFormat, FPictureWidth, FPictureHeight);
  const double pts = PtsSeconds(frame->pts, timeBase);
  const double duration = FrameDurationOf(FFrameRate);
  const int serial = FState->VideoDecoder.PacketSerial;
  int ret = 0;
  // Judged on what the filters give out, which may lag behind what went in.
  if (PictureAtOrBeforeTarget(FState, serial, pts)) {
    if (AccurateSeekShowsNext(FState))  // never shown: kept for the steps back
      FState->PictureRing->Keep(picture, pts, duration, PictureNumberAt(FState, pts), serial,
                                false);
    else
      Hold(picture, pts, duration, frame->pkt_pos, serial);
  } else {
    ret = ShowHeld(serial);
    if (ret >= 0) ret = Show(picture, pts, duration, frame->pkt_pos, serial);
  }
  ff::av_frame_unref(frame);
  return ret;
}

int TVideoDecoderLoop::Show(AVFrame* picture, double pts, double duration, int64_t pos,
                            int serial) {
  MarkSeekPicture();
  ReportPausedOpen();
  const int ret = QueuePicture(FState, picture, pts, duration, pos, serial);
  if (ret >= 0) PictureDecoded();
  return ret;
}

void TVideoDecoderLoop::Hold(AVFrame* picture, double pts, double duration, int64_t pos,
                             int serial) {
  if (FHeld->data[0] && FHeldSerial == serial)
    FState->PictureRing->Keep(FHeld.get(), FHeldPts, FHeldDuration,
                              PictureNumberAt(FState, FHeldPts), serial, false);
  ff::av_frame_unref(FHeld.get());
  if (!HoldPicture(FHeld.get(), picture)) {  // out of memory: the picture is lost
    StoreShared(FState->SeekPictureHeld, 0);
    return;
  }
  StoreShared(FState->SeekPictureHeld, 1);
  FHeldPts = pts;
  FHeldDuration = duration;
  FHeldPos = pos;
  FHeldSerial = serial;
}

int TVideoDecoderLoop::ShowHeld(int serial) {
  if (!FHeld->data[0]) return 0;
  const int ret =
      FHeldSerial == serial ? Show(FHeld.get(), FHeldPts, FHeldDuration, FHeldPos, FHeldSerial) : 0;
  ff::av_frame_unref(FHeld.get());
  StoreShared(FState->SeekPictureHeld, 0);
  return ret;
}

// The decoder drained at the held picture's serial: no later picture comes, the held one is the
// last at or before the target (a target in the last picture, or beyond the pictures the file
// really holds).
int TVideoDecoderLoop::ShowHeldAtEnd() {
  const TStreamDecoder& decoder = FState->VideoDecoder;
  if (!FHeld->data[0] || LoadShared(decoder.Finished) != decoder.PacketSerial) return 0;
  return ShowHeld(decoder.PacketSerial);
}

int TVideoDecoderLoop::QueueDirect() { return Queue(FFrame.get(), FTimeBase); }

// Interlaced pictures pass the chain's deinterlacer first, progressive ones go straight on.
int TVideoDecoderLoop::QueueFiltered() {
  AVFrame* frame = FFrame.get();
  FStage.SetFilter(SplitDeinterlacer(FContext.Live->VideoFilters()).Deinterlacer);
  TakeStreamFieldOrder(frame, FState->VideoStream->codecpar->field_order);
  const int ret = FStage.Push(frame, FTimeBase, FState->VideoDecoder.PacketSerial,
                              [this](AVFrame* picture) { return FilterPicture(picture); });
  StoreShared(FState->PictureHeld, FStage.Holding() ? 1 : 0);
  return ret;
}

// The decoder has drained (the end of the stream): the picture the deinterlacer holds is the
// last one and is queued now.
int TVideoDecoderLoop::FlushStage() {
  const TStreamDecoder& decoder = FState->VideoDecoder;
  if (!FStage.Holding() || LoadShared(decoder.Finished) != decoder.PacketSerial) return 0;
  const int ret = FStage.Flush(decoder.PacketSerial,
                               [this](AVFrame* picture) { return FilterPicture(picture); });
  StoreShared(FState->PictureHeld, 0);
  return ret;
}

int TVideoDecoderLoop::FilterPicture(AVFrame* frame) {
  TStreamDecoder& decoder = FState->VideoDecoder;
  if (VideoGraphNeedsRebuild(*FState->Context, FConfig, frame, decoder.PacketSerial)) {
    AVFilterGraph* graph = FGraph.release();
    const int built = RebuildVideoGraph(FState, &graph, &FConfig, frame, decoder.PacketSerial);
    FGraph.reset(graph);
    if (built < 0) {
      PostQuitRequest(FState);
      FContext.Log(llError, "%s", ErrorText("configure_video_filters() failed", built).c_str());
      return -1;
    }
    FFrameRate = FConfig.FrameRate;
    FPictureWidth = FConfig.PictureWidth;
    FPictureHeight = FConfig.PictureHeight;
    FPictureFormat = static_cast<AVPixelFormat>(FConfig.PictureFormat);
  }
  int ret = ff::av_buffersrc_add_frame(FState->InVideoFilter, frame);
  AVFrame* filtered = FFiltered.get();
  while (ret >= 0) {
    StoreShared(FState->FrameLastReturnedTime, ClockNow());
    const int got = ff::av_buffersink_get_frame_flags(FState->OutVideoFilter, filtered, 0);
    if (got < 0) {
      if (got == AVERROR_EOF) decoder.Finished = decoder.PacketSerial;
      return 0;
    }
    double delay = ClockNow() - LoadShared(FState->FrameLastReturnedTime);
    if (std::fabs(delay) > kFilterDelayOutlier) delay = 0.0;
    StoreShared(FState->FrameLastFilterDelay, delay);
    ret = Queue(filtered, FConfig.TimeBase);
  }
  return ret;
}

// A picture of the seek's generation exists: a seek made in pause may show it. Marked before the
// picture is queued, so that the refresh never discards it as one of the old position.
void TVideoDecoderLoop::MarkSeekPicture() {
  if (LoadShared(FState->SeekFramePending) && LoadShared(FState->FlushConsumed) &&
      FState->VideoDecoder.PacketSerial == LoadShared(FState->VideoPackets.Serial)) {
    StoreShared(FState->SeekFramePending, 0);
    StoreShared(FState->PausedSeekState, pkPictureDecoded);
  }
}

// Only a picture of the current generation counts: one of the old position, decoded while a seek
// flushed the queues, would end the seek's wait before its picture exists.
void TVideoDecoderLoop::PictureDecoded() {
  if (FState->VideoDecoder.PacketSerial != LoadShared(FState->VideoPackets.Serial)) return;
  FContext.FrameDecoded->SetEvent();
  StoreShared(FState->EndReported, 0);
  if (*FContext.Seeking && !LoadShared(FState->SeekRequest)) *FContext.Seeking = false;
}

// The first picture of a file opened paused: the paused state is reported. Counted before the
// picture is queued, since the refresh that shows it clears the count at once.
void TVideoDecoderLoop::ReportPausedOpen() {
  if (IncrementUnlessZero(FState->PausedOpenFrames) == 1 &&
      !ReplaceShared(FState->PausedOpenReport, 0, 1))
    FContext.Events->PlayStateChanged(psPause);  // psPlay was posted; else the play thread posts it
}

}  // namespace

int VideoDecoderThread(void* state) {
  auto* is = static_cast<TPlaybackState*>(state);
  try {
    TVideoDecoderLoop(is).Run();
  } catch (...) {
    LogCaughtException(*is->Context, "video decoder thread: ");
  }
  return 0;
}

int SubtitleDecoderThread(void* state) {
  auto* is = static_cast<TPlaybackState*>(state);
  try {
    for (;;) {
      TQueuedFrame* slot = FrameQueuePeekWritable(&is->SubpictureQueue);
      if (!slot) break;
      const int got =
          DecodeStep({*is->Context, is}, &is->SubtitleDecoder, nullptr, &slot->Subtitle);
      if (got < 0) break;
      if (!got) continue;
      AVSubtitle& subtitle = slot->Subtitle;
      if (subtitle.format != 0) {
        ff::avsubtitle_free(&subtitle);  // text subtitles are not shown
        continue;
      }
      slot->Pts = subtitle.pts == AV_NOPTS_VALUE ? 0.0 : subtitle.pts / 1000000.0;
      slot->Serial = is->SubtitleDecoder.PacketSerial;
      for (unsigned i = 0; i < subtitle.num_rects; i++) ConvertPaletteToYuva(subtitle.rects[i]);
      FrameQueuePush(&is->SubpictureQueue);
    }
  } catch (...) {
    LogCaughtException(*is->Context, "subtitle decoder thread: ");
  }
  return 0;
}
