// The muxing loop of kvx-mkclip: opens the container, creates one writer per planned stream,
// always advances the stream whose next unit comes first, drains the encoders and closes.
#include "tools/mkclip/ClipWriter.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "tools/mkclip/AudioStream.h"
#include "tools/mkclip/SubtitleStream.h"
#include "tools/mkclip/VideoStream.h"

namespace mkclip {
namespace {

using TWriters = std::vector<std::unique_ptr<TStreamWriter>>;

// How far ahead of its decoding time a packet may be muxed; MPEG program streams need this
// headroom to keep their buffer model from underflowing.
constexpr int kMaxMuxDelayMicroseconds = 700000;
// Constant-quality video has no bit rate for a program stream's multiplex rate to follow; a
// rate that any of these clips stays below (the DVD maximum) keeps its buffers in order.
constexpr const char* kProgramStreamMuxRate = "10080000";
// Noise makes every picture large: its multiplex rate is one that noisy 1080p MPEG-2 stays below.
constexpr const char* kNoisyProgramStreamMuxRate = "120000000";

// How a clip's start time reaches the container. Without one, every container keeps its own
// habits (a transport stream starts at 1.4 s, a program stream at 0.5 s, ...); with one, the
// first picture is at exactly that time. A transport stream then keeps the times as written. A
// program stream delays everything until its first decoding time reaches its preload (the time
// its buffer fills in, 0.5 s by default), so the preload is cut to the first decoding time:
// the start time less one picture (MPEG-1/2 decode a picture ahead of showing it).
// AVI has chunk numbers rather than times: its video begins with empty chunks up to the first
// picture and its sound, which always starts at 0, with silence.
struct TStart {
  int64_t Shift = 0;     // microseconds added to every packet's times
  int64_t Preload = -1;  // a program stream's preload in microseconds; negative: its default
  bool CopyTimes = false;
  bool ChunkNumbered = false;
};

constexpr int64_t kProgramStreamPreload = 500000;

TStart PlanStart(const TClipOptions& clip, const AVFormatContext* output) {
  TStart start;
  const std::string format = output->oformat->name;
  start.ChunkNumbered = CountsChunks(output);
  start.Shift = std::llround(clip.StartTime * AV_TIME_BASE);
  if (start.Shift == 0) return start;
  start.CopyTimes = format == "mpegts";
  if (format == "mpeg") {
    const int64_t reorder =
        std::llround(AV_TIME_BASE / av_q2d(clip.Rate));  // MPEG-1/2 decode one picture ahead
    start.Preload = std::clamp<int64_t>(start.Shift - reorder, 0, kProgramStreamPreload);
  }
  return start;
}

double AudioLeadIn(const TClipOptions& clip, const AVFormatContext* output) {
  return PlanStart(clip, output).ChunkNumbered ? clip.StartTime : 0.0;
}

fflink::TOutputContextPtr OpenOutput(const TClipOptions& clip) {
  const auto folder = std::filesystem::path(clip.Output).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder);
  AVFormatContext* raw = nullptr;
  Check(
      avformat_alloc_output_context2(
          &raw, nullptr, clip.Format.empty() ? nullptr : clip.Format.c_str(), clip.Output.c_str()),
      clip.Output.c_str());
  fflink::TOutputContextPtr output(raw);
  output->flags |= AVFMT_FLAG_BITEXACT;
  output->max_delay = kMaxMuxDelayMicroseconds;
  // AVI's times are chunk numbers: moving every stream up for an audio encoder's priming would
  // move the video by a whole picture and leave a drop frame after the first.
  if (CountsChunks(output.get())) output->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
  return output;
}

TWriters MakeWriters(const TClipOptions& clip, AVFormatContext* output) {
  TWriters writers;
  for (const auto& planned : PlanStreams(clip)) {
    switch (planned.Kind) {
      case TPlannedStream::skVideo:
        writers.push_back(MakeVideoWriter(clip, output));
        break;
      case TPlannedStream::skAudio:
        writers.push_back(MakeAudioWriter(clip, clip.Audio[planned.AudioNumber],
                                          planned.AudioNumber, AudioLeadIn(clip, output), output));
        break;
      case TPlannedStream::skDvdSubtitle:
        writers.push_back(MakeDvdSubtitleWriter(clip, output));
        break;
      case TPlannedStream::skTextSubtitle:
        writers.push_back(MakeTextSubtitleWriter(clip, output));
        break;
      case TPlannedStream::skCover:
        writers.push_back(MakeCoverWriter(clip, output));
        break;
    }
  }
  if (writers.empty()) throw std::runtime_error("the clip has no streams");
  return writers;
}

void WriteHeader(const TClipOptions& clip, AVFormatContext* output) {
  if (!(output->oformat->flags & AVFMT_NOFILE))
    Check(avio_open(&output->pb, clip.Output.c_str(), AVIO_FLAG_WRITE), clip.Output.c_str());
  AVDictionary* options = nullptr;
  av_dict_set(&options, "fflags", "+bitexact", 0);
  if (clip.FastStart) av_dict_set(&options, "movflags", "+faststart", 0);
  // An image sequence counts its files from 0, as the frame numbers do.
  const std::string format = output->oformat->name;
  if (format == "image2") av_dict_set(&options, "start_number", "0", 0);
  if (format == "mpeg")
    av_dict_set(&options, "muxrate",
                clip.Noise > 0 ? kNoisyProgramStreamMuxRate : kProgramStreamMuxRate, 0);
  const TStart start = PlanStart(clip, output);
  if (start.CopyTimes) av_dict_set(&options, "mpegts_copyts", "1", 0);
  if (start.Preload >= 0)
    av_dict_set(&options, "preload", std::to_string(start.Preload).c_str(), 0);
  const int written = avformat_write_header(output, &options);
  av_dict_free(&options);
  Check(written, "container header");
}

// Hands packets to the muxer in its streams' time bases, every one later by the start shift.
// An AVI video stream that starts later begins with one empty chunk, and the muxer fills the
// gap up to the first picture with more (the drop frames of a capture); AVI's sound is not
// shifted but led in with silence by its writer.
class TStartShift {
 public:
  TStartShift(const TClipOptions& clip, AVFormatContext* muxer)
      : FMuxer(muxer), FStart(PlanStart(clip, muxer)), FStarted(muxer->nb_streams, false) {}

  void Write(AVPacket* packet, AVRational timeBase) {
    const AVStream* stream = FMuxer->streams[packet->stream_index];
    const bool video = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    av_packet_rescale_ts(packet, timeBase, stream->time_base);
    const int64_t shift = FStart.ChunkNumbered && !video
                              ? 0
                              : av_rescale_q(FStart.Shift, AV_TIME_BASE_Q, stream->time_base);
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
    if (FStart.ChunkNumbered && shift > 0 && !FStarted[packet->stream_index])
      WriteEmptyChunk(packet->stream_index);
    FStarted[packet->stream_index] = true;
    Check(av_interleaved_write_frame(FMuxer, packet), "write packet");
  }

 private:
  void WriteEmptyChunk(int streamIndex) {
    fflink::TPacketPtr empty(av_packet_alloc());
    if (!empty) throw std::runtime_error("out of memory");
    empty->stream_index = streamIndex;
    empty->pts = empty->dts = 0;
    Check(av_interleaved_write_frame(FMuxer, empty.get()), "write packet");
  }

  AVFormatContext* FMuxer;
  TStart FStart;
  std::vector<bool> FStarted;  // per stream: a packet was written
};

}  // namespace

std::vector<TPlannedStream> PlanStreams(const TClipOptions& clip) {
  std::vector<TPlannedStream> streams;
  if (clip.HasVideo()) streams.push_back({TPlannedStream::skVideo});
  for (int i = 0; i < static_cast<int>(clip.Audio.size()); ++i)
    streams.push_back({TPlannedStream::skAudio, i});
  if (clip.DvdSubtitles > 0) streams.push_back({TPlannedStream::skDvdSubtitle});
  if (clip.TextSubtitles > 0) streams.push_back({TPlannedStream::skTextSubtitle});
  if (clip.Cover) streams.push_back({TPlannedStream::skCover});
  return streams;
}

void WriteClip(const TClipOptions& clip) {
  fflink::TOutputContextPtr output = OpenOutput(clip);
  TWriters writers = MakeWriters(clip, output.get());
  WriteHeader(clip, output.get());
  AVFormatContext* muxer = output.get();
  TStartShift shift(clip, muxer);
  const TPacketSink sink = [&shift](AVPacket* packet, AVRational timeBase) {
    shift.Write(packet, timeBase);
  };
  auto earliest = [&] {
    return std::min_element(writers.begin(), writers.end(), [](const auto& a, const auto& b) {
      return a->NextTime() < b->NextTime();
    });
  };
  for (auto next = earliest(); (*next)->NextTime() != kNoMoreData; next = earliest())
    (*next)->WriteNext(sink);
  for (auto& writer : writers) writer->Finish(sink);
  Check(av_write_trailer(muxer), "container trailer");
}

}  // namespace mkclip
