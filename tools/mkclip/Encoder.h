// The parts of kvx-mkclip's muxing that every stream shares: the stream writer interface the
// clip writer drives, the packet sink it hands out, the table from option names to FFmpeg
// encoders, and an opened encoder that feeds its packets to the sink.
#pragma once

#include <functional>
#include <limits>
#include <string>

#include "tools/mkclip/FfPtr.h"

namespace mkclip {

// Receives an encoded packet with its time base; the packet's stream index is already set.
using TPacketSink = std::function<void(AVPacket* packet, AVRational timeBase)>;

inline constexpr double kNoMoreData = std::numeric_limits<double>::infinity();

// One stream of a clip being written, in its own time order; the clip writer interleaves them
// by always advancing the stream whose next unit comes first.
class TStreamWriter {
 public:
  virtual ~TStreamWriter() = default;
  // Media time of the next unit in seconds, kNoMoreData when all is written.
  virtual double NextTime() const = 0;
  virtual void WriteNext(const TPacketSink& sink) = 0;
  // Drains what the encoder still holds.
  virtual void Finish(const TPacketSink& sink) = 0;
};

// AVI: a stream's times are its chunk numbers (a picture that comes later is preceded by empty
// chunks, and the sound cannot start later than 0).
bool CountsChunks(const AVFormatContext* output);

// The FFmpeg encoder behind a codec option name ("h264" -> libx264, "pcm" -> pcm_s16le, ...);
// throws for a name it does not know or an encoder this FFmpeg lacks.
const AVCodec* FindEncoder(const std::string& option, AVMediaType type);

// An encoder context bound to one output stream.
class TEncoder {
 public:
  TEncoder(const AVCodec* codec, AVFormatContext* output);

  AVCodecContext* Context() const { return FContext.get(); }
  AVStream* Stream() const { return FStream; }

  // Opens the encoder with its private options and copies its parameters to the stream.
  void Open(AVDictionary* options);
  // Sends a frame (nullptr: end of stream) and passes every packet that comes out to the sink.
  void Encode(const AVFrame* frame, const TPacketSink& sink);

 private:
  fflink::TCodecContextPtr FContext;
  AVStream* FStream;
  fflink::TPacketPtr FPacket;
};

}  // namespace mkclip
