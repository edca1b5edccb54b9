// The muxing loop of kvx-mkclip: opens the container, creates one writer per planned stream,
// always advances the stream whose next unit comes first, drains the encoders and closes.
#include "tools/mkclip/ClipWriter.h"

#include <algorithm>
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

fflink::TOutputContextPtr OpenOutput(const TClipOptions& clip) {
  const auto folder = std::filesystem::path(clip.Output).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder);
  AVFormatContext* raw = nullptr;
  Check(avformat_alloc_output_context2(&raw, nullptr, clip.Format.empty() ? nullptr : clip.Format.c_str(),
                                       clip.Output.c_str()),
        clip.Output.c_str());
  fflink::TOutputContextPtr output(raw);
  output->flags |= AVFMT_FLAG_BITEXACT;
  output->max_delay = kMaxMuxDelayMicroseconds;
  return output;
}

TWriters MakeWriters(const TClipOptions& clip, AVFormatContext* output) {
  TWriters writers;
  for (const auto& planned : PlanStreams(clip)) {
    switch (planned.Kind) {
      case TPlannedStream::TKind::Video: writers.push_back(MakeVideoWriter(clip, output)); break;
      case TPlannedStream::TKind::Audio:
        writers.push_back(MakeAudioWriter(clip, clip.Audio[planned.AudioNumber], planned.AudioNumber, output));
        break;
      case TPlannedStream::TKind::DvdSubtitle: writers.push_back(MakeDvdSubtitleWriter(clip, output)); break;
      case TPlannedStream::TKind::TextSubtitle: writers.push_back(MakeTextSubtitleWriter(clip, output)); break;
      case TPlannedStream::TKind::Cover: writers.push_back(MakeCoverWriter(clip, output)); break;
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
  if (format == "mpeg") av_dict_set(&options, "muxrate", kProgramStreamMuxRate, 0);
  const int written = avformat_write_header(output, &options);
  av_dict_free(&options);
  Check(written, "container header");
}

}  // namespace

std::vector<TPlannedStream> PlanStreams(const TClipOptions& clip) {
  std::vector<TPlannedStream> streams;
  if (clip.HasVideo()) streams.push_back({TPlannedStream::TKind::Video});
  for (int i = 0; i < static_cast<int>(clip.Audio.size()); ++i) streams.push_back({TPlannedStream::TKind::Audio, i});
  if (clip.DvdSubtitles > 0) streams.push_back({TPlannedStream::TKind::DvdSubtitle});
  if (clip.TextSubtitles > 0) streams.push_back({TPlannedStream::TKind::TextSubtitle});
  if (clip.Cover) streams.push_back({TPlannedStream::TKind::Cover});
  return streams;
}

void WriteClip(const TClipOptions& clip) {
  fflink::TOutputContextPtr output = OpenOutput(clip);
  TWriters writers = MakeWriters(clip, output.get());
  WriteHeader(clip, output.get());
  AVFormatContext* muxer = output.get();
  const TPacketSink sink = [muxer](AVPacket* packet, AVRational timeBase) {
    av_packet_rescale_ts(packet, timeBase, muxer->streams[packet->stream_index]->time_base);
    Check(av_interleaved_write_frame(muxer, packet), "write packet");
  };
  auto earliest = [&] {
    return std::min_element(writers.begin(), writers.end(),
                            [](const auto& a, const auto& b) { return a->NextTime() < b->NextTime(); });
  };
  for (auto next = earliest(); (*next)->NextTime() != kNoMoreData; next = earliest()) (*next)->WriteNext(sink);
  for (auto& writer : writers) writer->Finish(sink);
  Check(av_write_trailer(muxer), "container trailer");
}

}  // namespace mkclip
