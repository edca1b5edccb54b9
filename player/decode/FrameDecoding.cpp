// The decode step over FFmpeg's send/receive decoding; see FrameDecoding.h.
//
// A packet is given to the codec whole (send), and frames are taken out one per step (receive).
// Frames the codec still holds are taken before more input is sent, but only while the queue's
// serial is the one the codec was fed with: after a seek the old generation's frames are left in
// the codec until the flush packet resets it. The drain packet (no data) puts the codec into
// draining; its end (EOF, or any other answer than a frame, such as the error of a damaged last
// packet) marks the decoder Finished at the packet serial and resets the codec so that later
// packets decode again.
#include "player/decode/FrameDecoding.h"

#include <bit>
#include <cmath>

#include "ffruntime/AVCodecBinding.h"
#include "ffruntime/AVFormatBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/FFHelpers.h"
#include "ffruntime/SDLMutexLock.h"
#include "player/queues/PacketQueue.h"
#include "player/clock/PlaybackClock.h"
#include "player/base/PlaybackCounters.h"
#include "player/base/SharedAccess.h"
#include "rtl/Exception.h"

namespace {

// Result of a receive: a frame, nothing yet (more input needed), or the codec fully drained.
enum TReceive : int32_t { rcFrame, rcNeedInput, rcDrained };

const char* DecodeFailedText(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      return kVideoDecodeFailed;
    case AVMEDIA_TYPE_AUDIO:
      return kAudioDecodeFailed;
    default:
      return kSubtitleDecodeFailed;
  }
}

bool IsDrainPacket(const AVPacket& packet) { return !packet.data && packet.size == 0; }

void ResetForFlush(const TDecodeContext& c, TStreamDecoder* d) {
  ff::avcodec_flush_buffers(d->CodecContext);
  if (c.State) StoreShared(c.State->FlushConsumed, 1);
  StoreShared(d->Finished, 0);
  d->NextPts = d->StartPts;
  d->NextPtsTb = d->StartPtsTb;
}

// Takes packets until one of the queue's current serial arrives; flush packets reset the codec
// and stale packets are released undecoded. -1 when the queue is aborted.
// Wakes the read thread: the queue ran empty, or no longer holds enough read ahead. Under the
// read thread's wait mutex when there is one, so that the read thread cannot miss it between its
// test and its wait.
void SignalEmptyQueue(const TDecodeContext& c, TStreamDecoder* d) {
  TSDLMutexLock lock(c.Context.SDL, d->EmptyQueueMutex);  // none: signalled without a lock
  c.Context.SDL.SDL_CondSignal(d->EmptyQueueCond);
}

int FetchPacket(const TDecodeContext& c, TStreamDecoder* d) {
  TPacketQueue* q = d->Queue;
  AVPacket packet;
  for (;;) {
    if (LoadShared(q->Count) == 0) SignalEmptyQueue(c, d);
    if (PacketQueueGet(q, &packet, true, &d->PacketSerial) < 0) return -1;
    // The read thread reads on at once rather than when the queue has run dry, so that the
    // decoder (a frame-threaded one takes many packets before its first picture) never waits.
    if (LoadShared(q->Count) == kReadAheadPackets) SignalEmptyQueue(c, d);
    if (c.Context.CarriesFlush(packet)) {
      ResetForFlush(c, d);
      continue;
    }
    if (LoadShared(q->Serial) == d->PacketSerial) break;
    ff::av_packet_unref(&packet);
  }
  ff::av_packet_unref(&d->Packet);
  d->Packet = d->PendingPacket = packet;
  d->PacketPending = 1;
  return 0;
}

// Whether the stream's pictures carry decode times only: the first picture has no time of its
// own packet but a decode time, and the decoder reorders.
bool DecodeTimesOnly(const TStreamDecoder* d, const AVFrame* frame) {
  return frame->pts == AV_NOPTS_VALUE && frame->pkt_dts != AV_NOPTS_VALUE &&
         d->CodecContext->has_b_frames > 0;
}

// The picture time chosen by the decoder-reorder setting. With the best effort, a container that
// stores decode times only (AVI: the number of the picture's chunk) stamps a reordering
// decoder's pictures has_b_frames pictures late, since each comes out that many packets after
// its own; their times move back by as many picture durations. A picture without any time (the
// ones a decoder gives out when it drains at the end) continues the previous picture.
void StampVideoFrame(const TDecodeContext& c, TStreamDecoder* d, AVFrame* frame) {
  const TDecoderReorder reorder = c.Context.Settings.DecoderReorderPts;
  if (reorder == drPacketDts) frame->pts = frame->pkt_dts;
  // Any other value keeps the packet's pts, which the codec put into frame->pts.
  if (reorder != drBestEffort) return;
  if (d->DecodeTimeDelay < 0)
    d->DecodeTimeDelay = DecodeTimesOnly(d, frame) ? d->CodecContext->has_b_frames : 0;
  if (frame->pkt_duration > 0) d->PictureTicks = frame->pkt_duration;
  int64_t pts = frame->best_effort_timestamp;
  if (pts != AV_NOPTS_VALUE)
    pts -= d->DecodeTimeDelay * d->PictureTicks;
  else if (d->NextPts != AV_NOPTS_VALUE)
    pts = d->NextPts;
  const bool continues = pts != AV_NOPTS_VALUE && d->PictureTicks > 0;
  d->NextPts = continues ? pts + d->PictureTicks : AV_NOPTS_VALUE;
  frame->pts = pts;
}

// Audio times in samples: the packet's pts, else the end of the previous frame.
void StampAudioFrame(TStreamDecoder* d, AVFrame* frame) {
  const AVRational tb{1, frame->sample_rate};
  if (frame->pts != AV_NOPTS_VALUE)
    frame->pts = ff::av_rescale_q(frame->pts, d->CodecContext->pkt_timebase, tb);
  else if (d->NextPts != AV_NOPTS_VALUE)
    frame->pts = ff::av_rescale_q(d->NextPts, d->NextPtsTb, tb);
  if (frame->pts != AV_NOPTS_VALUE) {
    d->NextPts = frame->pts + frame->nb_samples;
    d->NextPtsTb = tb;
  }
}

// A draining video decoder tells the position reporter, so that the end is noticed at once.
void ReportDrainPosition(const TDecodeContext& c, TStreamDecoder* d) {
  if (d->CodecContext->codec_type != AVMEDIA_TYPE_VIDEO || !IsDrainPacket(d->Packet)) return;
  if (c.State && c.Context.Events && !LoadShared(c.State->EndReported))
    c.Context.Events->ReportPosition();
}

// The drain packet has been given to the codec and the drain has not ended yet: no more input
// comes at this serial, so whatever the codec answers other than a frame ends the drain.
bool Draining(const TStreamDecoder* d) {
  return IsDrainPacket(d->Packet) && !d->PacketPending && d->Finished != d->PacketSerial;
}

TReceive ReceiveFrame(const TDecodeContext& c, TStreamDecoder* d, AVFrame* frame) {
  const int ret = ff::avcodec_receive_frame(d->CodecContext, frame);
  if (ret >= 0) {
    if (d->CodecContext->codec_type == AVMEDIA_TYPE_VIDEO)
      StampVideoFrame(c, d, frame);
    else
      StampAudioFrame(d, frame);
    ReportDrainPosition(c, d);
    return rcFrame;
  }
  if (ret != AVERROR_EOF && ret != AVERROR(EAGAIN))
    c.Context.Log(llInfo, "%s", DecodeFailedText(d->CodecContext->codec_type));
  // A damaged last packet makes the codec answer its error while draining; waiting for more
  // input then would wait for ever.
  if (ret == AVERROR_EOF || Draining(d)) {
    d->PacketPending = 0;
    StoreShared(d->Finished, d->PacketSerial);
    ff::avcodec_flush_buffers(d->CodecContext);
    ReportDrainPosition(c, d);
    return rcDrained;
  }
  return rcNeedInput;
}

// Gives the pending packet to the codec; it is consumed whole unless the codec first wants its
// output taken.
void SendPendingPacket(const TDecodeContext& c, TStreamDecoder* d) {
  if (!d->PacketPending) return;
  const int ret = ff::avcodec_send_packet(d->CodecContext, &d->PendingPacket);
  if (ret == AVERROR(EAGAIN)) return;
  d->PacketPending = 0;
  if (ret < 0 && ret != AVERROR_EOF)
    c.Context.Log(llInfo, "%s", DecodeFailedText(d->CodecContext->codec_type));
}

// Subtitles keep the one-call decoding: 1 when a subtitle was produced.
int DecodeSubtitle(const TDecodeContext& c, TStreamDecoder* d, AVSubtitle* subtitle) {
  int got = 0;
  const int ret = ff::avcodec_decode_subtitle2(d->CodecContext, subtitle, &got, &d->PendingPacket);
  if (ret < 0) {
    c.Context.Log(llInfo, "%s", kSubtitleDecodeFailed);
    d->PacketPending = 0;
  } else if (d->PendingPacket.data) {
    d->PacketPending = 0;  // the whole packet counts as consumed
  } else if (!got) {
    d->PacketPending = 0;
    StoreShared(d->Finished, d->PacketSerial);
  }
  return got ? 1 : 0;
}

}  // namespace

int DecodeStep(const TDecodeContext& c, TStreamDecoder* d, AVFrame* frame, AVSubtitle* subtitle) {
  TPacketQueue* q = d->Queue;
  const AVMediaType type = d->CodecContext->codec_type;
  if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE)
    throw rtl::Exception("Never occur");
  do {
    if (LoadShared(q->AbortRequest)) return -1;
    if (type != AVMEDIA_TYPE_SUBTITLE && LoadShared(q->Serial) == d->PacketSerial) {
      const TReceive r = ReceiveFrame(c, d, frame);
      if (r == rcFrame) return 1;
      if (r == rcDrained) return 0;
    }
    if (!d->PacketPending || LoadShared(q->Serial) != d->PacketSerial)
      if (FetchPacket(c, d) < 0) return -1;
    if (type == AVMEDIA_TYPE_SUBTITLE) {
      if (DecodeSubtitle(c, d, subtitle)) return 1;
      continue;
    }
    SendPendingPacket(c, d);
    // A finished decoder decodes one packet per step, with or without a frame.
    if (d->Finished) return ReceiveFrame(c, d, frame) == rcFrame ? 1 : 0;
  } while (!d->Finished);
  return 0;
}

int GetVideoFrame(TPlaybackState* is, AVFrame* frame) {
  const int got = DecodeStep({*is->Context, is}, &is->VideoDecoder, frame, nullptr);
  if (got <= 0) return got;
  double dpts = NAN;
  if (frame->pts != AV_NOPTS_VALUE) dpts = ff::av_q2d(is->VideoStream->time_base) * frame->pts;
  frame->sample_aspect_ratio =
      ff::av_guess_sample_aspect_ratio(is->FormatContext, is->VideoStream, frame);
  const TFrameDrop frameDrop = is->Context->Settings.FrameDrop;
  const bool mayDrop =
      frameDrop == fdAlways || (frameDrop == fdAuto && MasterSyncType(is) != scVideo);
  if (mayDrop && frame->pts != AV_NOPTS_VALUE) {
    const double diff = dpts - MasterClock(is);
    if (!std::isnan(diff) && std::fabs(diff) < kNoSyncThreshold &&
        diff - is->FrameLastFilterDelay < 0 &&
        is->VideoDecoder.PacketSerial == LoadShared(is->VidClock.Serial) &&
        LoadShared(is->VideoPackets.Count) != 0) {
      ff::av_frame_unref(frame);
      if (is->Context->Statistics) is->Context->Statistics->NoteDropped(dkEarly);
      return 0;
    }
  }
  return 1;
}

bool AudioFormatsDiffer(AVSampleFormat fmt1, AVSampleFormat fmt2, int64_t channelCount1,
                        int64_t channelCount2) {
  if (channelCount1 == 1 && channelCount2 == 1)
    return ff::av_get_packed_sample_fmt(fmt1) != ff::av_get_packed_sample_fmt(fmt2);
  return channelCount1 != channelCount2 || fmt1 != fmt2;
}

int64_t ValidChannelLayout(int64_t channelCount, int64_t layout) {
  // A channel mask has one bit per channel.
  if (layout && std::popcount(static_cast<uint64_t>(layout)) == channelCount) return layout;
  return 0;
}
