// The manifest line of a clip (see Manifest.h).
#include "tools/mkclip/Manifest.h"

#include <cstdio>
#include <sstream>

#include "tools/mkclip/ClipWriter.h"
#include "tools/mkclip/Encoder.h"
#include "tools/mkclip/SubtitleStream.h"

namespace mkclip {
namespace {

std::string CodecName(const std::string& option, AVMediaType type) {
  return avcodec_get_name(FindEncoder(option, type)->id);
}

// Seconds as the shortest text that reads back as the same millisecond ("0.04", "10", "1.5").
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  std::string value = text;
  while (value.back() == '0') value.pop_back();
  if (value.back() == '.') value.pop_back();
  return value;
}

// The keys only a clip that uses the option has, so that the standard set's lines stay as they are.
void VideoExtras(const TClipOptions& clip, std::ostringstream& text) {
  if (clip.Rotate) text << " rotate=" << clip.Rotate;
  if (clip.Interlaced) text << " interlaced=1";
  if (av_cmp_q(clip.SampleAspect, AVRational{1, 1}) != 0)
    text << " sar=" << clip.SampleAspect.num << ":" << clip.SampleAspect.den;
  if (clip.StartTime > 0) text << " start=" << Seconds(clip.StartTime);
  if (clip.Hairlines) text << " hairlines=1";
  if (clip.Noise > 0) text << " noise=" << clip.Noise;
  if (clip.Timing == tmConstant) return;
  text << " timing=" << (clip.Timing == tmVariable ? "vfr" : "sparse") << " times=";
  for (int n = 0; n < clip.VideoFrames(); ++n)
    text << (n ? "," : "") << Seconds(clip.StartTime + clip.PictureTime(n));
}

std::string StreamText(const TClipOptions& clip, const TPlannedStream& stream) {
  std::ostringstream text;
  switch (stream.Kind) {
    case TPlannedStream::skVideo:
      text << "type=video codec=" << CodecName(clip.VideoCodec, AVMEDIA_TYPE_VIDEO)
           << " frames=" << clip.VideoFrames() << " size=" << clip.Width << "x" << clip.Height
           << " fps=" << clip.MeanRate().num << "/" << clip.MeanRate().den;
      VideoExtras(clip, text);
      break;
    case TPlannedStream::skAudio: {
      const TAudioTrack& track = clip.Audio[stream.AudioNumber];
      text << "type=audio codec=" << CodecName(track.Codec, AVMEDIA_TYPE_AUDIO)
           << " samples=" << clip.AudioSamples(track) << " rate=" << track.Rate
           << " channels=" << track.Channels;
      break;
    }
    case TPlannedStream::skDvdSubtitle:
      text << "type=subtitle codec=dvd_subtitle frames=" << clip.DvdSubtitles
           << " cues=" << CueList(clip.DvdSubtitles);
      break;
    case TPlannedStream::skTextSubtitle:
      text << "type=subtitle codec=" << avcodec_get_name(AV_CODEC_ID_SUBRIP)
           << " frames=" << clip.TextSubtitles << " cues=" << CueList(clip.TextSubtitles);
      break;
    case TPlannedStream::skCover:
      text << "type=video codec=png frames=1 size=" << clip.Width << "x" << clip.Height
           << " attached=1";
      break;
  }
  return text.str();
}

}  // namespace

std::string ManifestLine(const std::string& name, const TClipOptions& clip) {
  std::string line = name;
  // GCC 12 at -O3 reports an overlapping copy in the string insert that operator+ inlines: a
  // false positive (GCC bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (const auto& stream : PlanStreams(clip)) line += " " + StreamText(clip, stream);
#pragma GCC diagnostic pop
  return line;
}

}  // namespace mkclip
