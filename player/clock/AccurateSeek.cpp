// Accurate seeks: the keyframe limit, arming, and the drop of pictures and samples before the
// target; see AccurateSeek.h.
#include "player/clock/AccurateSeek.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <limits>

#include "ffruntime/AVUtilBinding.h"
#include "player/base/PlaybackData.h"
#include "player/base/SharedAccess.h"

namespace {

constexpr int64_t kFirstBackoff = 1000000;  // microseconds, doubled per try
constexpr int kMaxTries = 6;
constexpr int64_t kMaxReorderPictures = 16;  // the deepest reordering of H.264 and HEVC
constexpr double kReachMarginPictures = 0.5;

// The end of the video's last picture (microseconds, the input's time), or none.
int64_t VideoEnd(const TPlaybackState* is) {
  const AVFormatContext* ic = is->FormatContext;
  const AVStream* video = is->VideoStreamIndex >= 0 ? ic->streams[is->VideoStreamIndex] : nullptr;
  int64_t start = ic->start_time == AV_NOPTS_VALUE ? 0 : ic->start_time;
  int64_t length = ic->duration;
  if (video && video->duration > 0) {
    const double base = video->time_base.num / static_cast<double>(video->time_base.den);
    if (video->start_time != AV_NOPTS_VALUE)
      start = std::llround(video->start_time * base * kMicroseconds);
    length = std::llround(video->duration * base * kMicroseconds);
  }
  return length > 0 ? start + length : std::numeric_limits<int64_t>::max();
}

// A key frame stamped with its decode time only (AVI; MPEG-PS stamps only some pictures) is
// shown up to a decoder's reorder depth of pictures after that time, and the pictures before it
// in its group (B-frames that refer to the group before) cannot be decoded from it: it stands
// for the target only this much before it (microseconds).
int64_t ReorderMargin(const AVStream* stream) {
  const AVRational rate =
      stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) return kFirstBackoff;
  return ff::av_rescale(kMaxReorderPictures, int64_t{rate.den} * AV_TIME_BASE, rate.num);
}

}  // namespace

bool PicturesFromInput(const TPlaybackState* is) {
  const AVStream* video = LoadShared(is->VideoStream);
  return video && !(video->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

int64_t AccurateSeekKeyframeTime(const TPlaybackState* is, int64_t target) {
  const AVStream* video = PicturesFromInput(is) ? LoadShared(is->VideoStream) : nullptr;
  if (!video || video->start_time == AV_NOPTS_VALUE) return target;
  return std::max(target, ff::av_rescale_q(video->start_time, video->time_base, AV_TIME_BASE_Q));
}

int64_t AccurateSeekLatest(bool accurate, int64_t target) {
  return accurate ? target : std::numeric_limits<int64_t>::max();
}

void ArmAccurateSeek(TPlaybackState* is, bool accurate, int64_t target, bool after) {
  if (!accurate) {
    StoreShared(is->AccurateVideoSerial, 0);
    StoreShared(is->AccurateAudioSerial, 0);
    return;
  }
  // Before the video's end: the last picture is then the one at or before it.
  StoreShared(is->AccurateSeekTarget, std::min(target, VideoEnd(is) - 1));
  StoreShared(is->AccurateSeekAfter, after ? 1 : 0);
  StoreShared(is->AccurateVideoSerial,
              PicturesFromInput(is) ? LoadShared(is->VideoPackets.Serial) : 0);
  StoreShared(is->AccurateAudioSerial, LoadShared(is->AudioPackets.Serial));
}

bool PictureAtOrBeforeTarget(const TPlaybackState* is, int serial, double pts) {
  if (serial == 0 || serial != LoadShared(is->AccurateVideoSerial) || std::isnan(pts)) return false;
  return std::llround(pts * kMicroseconds) <= LoadShared(is->AccurateSeekTarget);
}

bool PictureBeyondRingReach(const TPlaybackState* is, int serial, double pts, double duration,
                            int reach) {
  if (duration <= 0 || !PictureAtOrBeforeTarget(is, serial, pts)) return false;
  const double target = LoadShared(is->AccurateSeekTarget) / kMicroseconds;
  // Half a picture to spare, for times rounded to the stream's time base; the picture shown (or,
  // after the target, the first kept) needs a place of its own.
  return target - pts >= (std::max(reach, 1) + kReachMarginPictures) * duration;
}

bool AccurateSeekShowsNext(const TPlaybackState* is) { return LoadShared(is->AccurateSeekAfter); }

bool TrimSoundToTarget(const TPlaybackState* is, int serial, AVFrame* frame) {
  if (serial == 0 || serial != LoadShared(is->AccurateAudioSerial) ||
      frame->pts == AV_NOPTS_VALUE || frame->sample_rate <= 0)
    return true;
  const int64_t target =
      ff::av_rescale(LoadShared(is->AccurateSeekTarget), frame->sample_rate, AV_TIME_BASE);
  const int64_t skip = target - frame->pts;
  if (skip <= 0) return true;
  if (skip >= frame->nb_samples) return false;
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const bool planar = ff::av_sample_fmt_is_planar(format);
  const int channels = frame->ch_layout.nb_channels;
  const int step = ff::av_get_bytes_per_sample(format) * (planar ? 1 : channels);
  const int planes = planar ? channels : 1;
  // The buffers stay referenced by the frame; only its view moves past the skipped samples.
  for (int i = 0; i < planes; i++) {
    frame->extended_data[i] += skip * step;
    if (i < AV_NUM_DATA_POINTERS && frame->extended_data != frame->data)
      frame->data[i] = frame->extended_data[i];
  }
  frame->nb_samples -= static_cast<int>(skip);
  frame->pts += skip;
  return true;
}

void TAccurateLanding::Start(bool accurate, int64_t target) {
  FPending = accurate;
  FTarget = target;
  FBackoff = kFirstBackoff;
  FTries = 0;
  FStartTried = false;
}

bool TAccurateLanding::StartTried() {
  const bool tried = FStartTried;
  FStartTried = true;
  return tried;
}

int64_t TAccurateLanding::Check(const AVPacket& packet, const AVStream* stream) {
  if (!FPending) return AV_NOPTS_VALUE;
  const bool decodeTimeOnly = packet.pts == AV_NOPTS_VALUE;
  const int64_t time = decodeTimeOnly ? packet.dts : packet.pts;
  if (time == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
  int64_t at = ff::av_rescale_q(time, stream->time_base, AV_TIME_BASE_Q);
  // The stream's first key frame comes first: nothing lies before it.
  const bool first = stream->start_time != AV_NOPTS_VALUE && time <= stream->start_time;
  if (decodeTimeOnly && !first) at += ReorderMargin(stream);
  if (at <= FTarget) {
    if (packet.flags & AV_PKT_FLAG_KEY) FPending = false;  // the target's keyframe is in
    return AV_NOPTS_VALUE;
  }
  return Again();
}

int64_t TAccurateLanding::AtEnd() { return FPending ? Again() : AV_NOPTS_VALUE; }

int64_t TAccurateLanding::Again() {
  if (++FTries > kMaxTries) {
    FPending = false;  // the decoders still drop what lies before the target
    return AV_NOPTS_VALUE;
  }
  const int64_t again = FTarget - FBackoff;
  FBackoff *= 2;
  return again;
}
