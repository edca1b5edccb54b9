// The audio decoder thread; see AudioDecoderThread.h.
#include "player/decode/AudioDecoderThread.h"

#include <cerrno>
#include <cmath>
#include <memory>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/error.h>
}

#include "ffruntime/AVFilterBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/FFHelpers.h"
#include "player/clock/AccurateSeek.h"
#include "player/decode/FilterGraphs.h"
#include "player/decode/FrameDecoding.h"
#include "player/queues/FrameQueue.h"
#include "player/base/PlaybackContext.h"
#include "player/base/SharedAccess.h"

namespace {

struct TFrameFree {
  void operator()(AVFrame* frame) const { ff::av_frame_free(&frame); }
};

// Whether decoding goes on after a result of the graph.
bool Continues(int ret) { return ret >= 0 || ret == AVERROR(EAGAIN) || ret == AVERROR_EOF; }

// Feeds frame to the audio graph (rebuilt first when needed) and queues what comes out. The
// graph's result; *queued false once the sample queue refused a frame.
int FilterAndQueue(TPlaybackState* is, AVFrame* frame, int* lastSerial, bool* queued) {
  TStreamDecoder& d = is->AudioDecoder;
  int ret = 0;
  if (AudioGraphNeedsRebuild(is, frame, *lastSerial, d.PacketSerial) &&
      (ret = RebuildAudioGraph(is, frame, lastSerial, d.PacketSerial)) < 0)
    return ret;
  if ((ret = ff::av_buffersrc_add_frame(is->InAudioFilter, frame)) < 0) return ret;
  while ((ret = ff::av_buffersink_get_frame_flags(is->OutAudioFilter, frame, 0)) >= 0) {
    if (!(*queued = QueueAudioFrame(is, frame, is->OutAudioFilter->inputs[0]->time_base)))
      return ret;
    // After a seek the rest of the old serial is not drained.
    if (LoadShared(is->AudioPackets.Serial) != d.PacketSerial) break;
  }
  if (ret == AVERROR_EOF) StoreShared(d.Finished, d.PacketSerial);
  return ret;
}

}  // namespace

bool QueueAudioFrame(TPlaybackState* is, AVFrame* frame, AVRational timeBase) {
  TQueuedFrame* slot = FrameQueuePeekWritable(&is->SampleQueue);
  if (!slot) return false;
  slot->Pts = frame->pts == AV_NOPTS_VALUE ? NAN : frame->pts * ff::av_q2d(timeBase);
  slot->Pos = frame->pkt_pos;
  slot->Serial = is->AudioDecoder.PacketSerial;
  slot->Duration = static_cast<double>(frame->nb_samples) / frame->sample_rate;
  ff::av_frame_move_ref(slot->Frame, frame);
  FrameQueuePush(&is->SampleQueue);
  return true;
}

namespace {

// Wakes the audio callback when the decoder has drained at a new serial: once the sample queue
// is empty it may then give out what the tempo changer still holds.
void TellDrain(TPlaybackState* is, int32_t* toldFinished) {
  const int32_t finished = LoadShared(is->AudioDecoder.Finished);
  if (finished == *toldFinished) return;
  *toldFinished = finished;
  FrameQueueSignal(&is->SampleQueue);
}

}  // namespace

int AudioDecoderThread(void* state) {
  auto* is = static_cast<TPlaybackState*>(state);
  std::unique_ptr<AVFrame, TFrameFree> frame(ff::av_frame_alloc());
  if (!frame) return AVERROR(ENOMEM);
  int lastSerial = -1;
  int32_t toldFinished = 0;
  int ret = 0;
  bool queued = true;
  do {
    const int got = DecodeStep({*is->Context, is}, &is->AudioDecoder, frame.get(), nullptr);
    TellDrain(is, &toldFinished);
    if (got < 0) break;
    if (got == 0) continue;
    if (!TrimSoundToTarget(is, is->AudioDecoder.PacketSerial, frame.get())) {
      ff::av_frame_unref(frame.get());
      continue;
    }
    const AVRational timeBase{1, frame->sample_rate};
    if (is->Context->Settings.NoAudioFilters)
      queued = QueueAudioFrame(is, frame.get(), timeBase);
    else
      ret = FilterAndQueue(is, frame.get(), &lastSerial, &queued);
    TellDrain(is, &toldFinished);
  } while (queued && Continues(ret));
  ff::avfilter_graph_free(&is->AudioGraph);
  return Continues(ret) ? 0 : ret;
}
