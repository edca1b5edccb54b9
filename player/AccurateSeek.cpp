// Accurate seeks: the keyframe limit, arming, and the drop of pictures and samples before the
// target; see AccurateSeek.h.
#include "player/AccurateSeek.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <limits>

#include "ffruntime/AVUtilBinding.h"
#include "player/PlaybackData.h"
#include "player/SharedAccess.h"

namespace {

// Works in two independent halves: TAccurateLanding judges packets on the read thread and asks for
// earlier seeks, while the drop functions compare decoded output with the armed target. The armed
// serials tie the drop to one seek, so output of another serial passes untouched, and serial 0
// means disarmed. The drop does not depend on the landing check having succeeded.
constexpr int64_t kFirstBackoff = 1000000;  // microseconds, doubled per try
constexpr int kMaxTries = 6;

// The end of the video's last picture (microseconds, the input's time), or none.
int64_t VideoEnd(const TPlaybackState* is) {
  const AVFormatContext* ic = is->FormatContext;
  const AVStream* video = is->VideoStreamIndex >= 0 ? ic->streams[is->VideoStreamIndex] : nullptr;
  int64_t start = ic->start_time == AV_NOPTS_VALUE ? 0 : ic->start_time;
  int64_t length = ic->duration;
  // The stream's own length is preferred to the container's: 900000 units of 1/90000 s are 10 s,
  // or 10,000,000 microseconds.
  if (video && video->duration > 0) {
    const double base = video->time_base.num / static_cast<double>(video->time_base.den);
    if (video->start_time != AV_NOPTS_VALUE) start = std::llround(video->start_time * base * kMicroseconds);
    length = std::llround(video->duration * base * kMicroseconds);
  }
  // An unknown length gives the largest value, so the std::min in ArmAccurateSeek leaves the
  // target as it is.
  return length > 0 ? start + length : std::numeric_limits<int64_t>::max();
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

void ArmAccurateSeek(TPlaybackState* is, bool accurate, int64_t target) {
  if (!accurate) {
    StoreShared(is->AccurateVideoSerial, 0);
    StoreShared(is->AccurateAudioSerial, 0);
    return;
  }
  // Inside the last picture: half a picture before the video's end.
  const int64_t last = VideoEnd(is) - std::llround(is->FrameDuration / 2 * kMicroseconds);
  // The target is stored before the serials that make the decoders use it. With a video end of 10
  // s and pictures of 0.04 s, it is held to 9.98 s at most.
  StoreShared(is->AccurateSeekTarget, std::min(target, last));
  StoreShared(is->AccurateVideoSerial,
              PicturesFromInput(is) ? LoadShared(is->VideoPackets.Serial) : 0);
  StoreShared(is->AccurateAudioSerial, LoadShared(is->AudioPackets.Serial));
}

bool PictureBeforeTarget(const TPlaybackState* is, int serial, double pts, double duration) {
  if (serial == 0 || serial != LoadShared(is->AccurateVideoSerial) || std::isnan(pts)) return false;
  // For a target of 2 s, a picture at 1.96 s lasting 0.04 s is dropped and the one at 2 s is
  // shown. Rounding to whole microseconds keeps tiny floating-point errors from deciding this.
  return std::llround((pts + duration) * kMicroseconds) <= LoadShared(is->AccurateSeekTarget);
}

bool TrimSoundToTarget(const TPlaybackState* is, int serial, AVFrame* frame) {
  if (serial == 0 || serial != LoadShared(is->AccurateAudioSerial) || frame->pts == AV_NOPTS_VALUE ||
      frame->sample_rate <= 0)
    return true;
  const int64_t target =
      ff::av_rescale(LoadShared(is->AccurateSeekTarget), frame->sample_rate, AV_TIME_BASE);
  // A target of 2 s at 48000 Hz is sample 96000. A frame of 1024 samples at 95232 skips 768 and
  // keeps 256, with its pts moved to 96000.
  const int64_t skip = target - frame->pts;
  if (skip <= 0) return true;
  if (skip >= frame->nb_samples) return false;
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const bool planar = ff::av_sample_fmt_is_planar(format);
  const int channels = frame->ch_layout.nb_channels;
  // Planar sound has one channel per plane; packed sound interleaves all channels in one, so
  // 16-bit stereo steps 4 bytes per sample.
  const int step = ff::av_get_bytes_per_sample(format) * (planar ? 1 : channels);
  const int planes = planar ? channels : 1;
  // The buffers stay referenced by the frame; only its view moves past the skipped samples.
  for (int i = 0; i < planes; i++) {
    frame->extended_data[i] += skip * step;
    // When both names point to the same array, the line above has already moved data, and a second
    // change is not needed.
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
  FUntimedKey = false;
}

bool TAccurateLanding::StartTried() {
  const bool tried = FStartTried;
  FStartTried = true;
  return tried;
}

int64_t TAccurateLanding::Check(const AVPacket& packet, const AVStream* stream) {
  if (!FPending) return AV_NOPTS_VALUE;
  const bool key = packet.flags & AV_PKT_FLAG_KEY;
  // A keyframe is shown at its pts, which comes after its dts when B-frames follow it. Without a
  // pts (MPEG-PS stamps only some pictures) it is judged by the next packet that has one: a
  // picture decoded after it that is shown after the target leaves it unproven, and the seek
  // goes earlier (at worst once more than needed).
  if (key && packet.pts == AV_NOPTS_VALUE) {
    FUntimedKey = true;
    return AV_NOPTS_VALUE;
  }
  const int64_t time = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
  if (time == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
  if (ff::av_rescale_q(time, stream->time_base, AV_TIME_BASE_Q) <= FTarget) {
    if (key || (FUntimedKey && packet.pts != AV_NOPTS_VALUE))
      FPending = false;  // the target's keyframe is in
    return AV_NOPTS_VALUE;
  }
  return Again();
}

int64_t TAccurateLanding::AtEnd() { return FPending ? Again() : AV_NOPTS_VALUE; }

int64_t TAccurateLanding::Again() {
  FUntimedKey = false;
  if (++FTries > kMaxTries) {
    FPending = false;  // the decoders still drop what lies before the target
    return AV_NOPTS_VALUE;
  }
  const int64_t again = FTarget - FBackoff;
  FBackoff *= 2;
  return again;
}
