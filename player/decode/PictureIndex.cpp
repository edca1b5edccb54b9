// Picture numbers from the stream's index or its nominal frame rate; see PictureIndex.h.
#include "player/decode/PictureIndex.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>

#include "ffruntime/AVFormatBinding.h"
#include "player/base/PlaybackData.h"

namespace {

// The index's times when it holds every picture: not key frames only, unless the stream counts
// its pictures (AVI and MP4 do, where every picture may be a key frame; Matroska, WebM and ASF,
// whose index holds key frames only, do not), and reaching into the second half of the stream
// (a demuxer that indexes as it reads has seen only the start at the open). Otherwise empty.
std::vector<int64_t> CompleteIndexTimes(const AVStream* stream) {
  const int count = ff::avformat_index_get_entries_count(stream);
  if (count < 2) return {};
  std::vector<int64_t> times;
  times.reserve(count);
  bool allKeys = true;
  for (int i = 0; i < count; i++) {
    // The call only reads the stream; its declaration lacks the const.
    const AVIndexEntry* entry = ff::avformat_index_get_entry(const_cast<AVStream*>(stream), i);
    if (!entry) return {};
    allKeys = allKeys && (entry->flags & AVINDEX_KEYFRAME);
    times.push_back(entry->timestamp);
  }
  if (allKeys && stream->nb_frames <= 0) return {};
  std::sort(times.begin(), times.end());
  if (stream->duration > 0 && stream->start_time != AV_NOPTS_VALUE &&
      times.back() < stream->start_time + stream->duration / 2)
    return {};
  return times;
}

}  // namespace

TPictureIndex::TPictureIndex(const AVStream* stream, double frameDuration, double fallbackFirst)
    : FTimes(CompleteIndexTimes(stream)),
      FTimeBase(stream->time_base),
      FFirst(stream->start_time == AV_NOPTS_VALUE ? fallbackFirst
                                                  : stream->start_time * av_q2d(stream->time_base)),
      FFrameDuration(frameDuration) {
  if (Exact()) FOffset = Ticks(FFirst) - FTimes.front();
}

TPictureIndex::TPictureIndex(std::vector<int64_t> times, AVRational timeBase, int64_t first,
                             double frameDuration)
    : FTimes(std::move(times)),
      FTimeBase(timeBase),
      FFirst(first * av_q2d(timeBase)),
      FFrameDuration(frameDuration) {
  std::sort(FTimes.begin(), FTimes.end());
  if (Exact()) FOffset = first - FTimes.front();
}

int64_t TPictureIndex::Ticks(double seconds) const {
  return std::llround(seconds * FTimeBase.den / FTimeBase.num);
}

int64_t TPictureIndex::LastEntryAtOrBefore(int64_t ticks) const {
  return std::upper_bound(FTimes.begin(), FTimes.end(), ticks) - FTimes.begin() - 1;
}

int64_t TPictureIndex::Number(double pts) const {
  if (std::isnan(pts)) return -1;
  if (Exact()) return std::max<int64_t>(0, LastEntryAtOrBefore(Ticks(pts) - FOffset));
  if (!(FFrameDuration > 0)) return -1;
  return std::max<int64_t>(0, std::llround((pts - FFirst) / FFrameDuration));
}

double TPictureIndex::NextTime(double pts) const {
  if (!Exact() || std::isnan(pts)) return NAN;
  const auto next = std::upper_bound(FTimes.begin(), FTimes.end(), Ticks(pts) - FOffset);
  return next == FTimes.end() ? NAN : (*next + FOffset) * av_q2d(FTimeBase);
}

int64_t PictureNumberAt(const TPlaybackState* is, double pts) {
  return is->PictureIndex ? is->PictureIndex->Number(pts) : -1;
}
