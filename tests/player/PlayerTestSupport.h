// What the player tests share: one player component with the distribution's FFmpeg and SDL
// loaded (SDL can be held by one loader at a time, so the whole suite uses one), the standard
// clips and clips made on demand with kvx-mkclip, and an input opened with one stream's decoder
// whose packets a test can queue as it likes.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "ffruntime/FFDeleters.h"
#include "player/base/PlaybackData.h"
#include "player/ROZorada.h"
#include "player/decode/StreamCodec.h"

// The suite's player, its libraries loaded; settings are reset before every test.
TCustomPlayer& TestPlayer();

// A clip of the standard set.
std::string MediaFile(const std::string& name);
// A clip made by kvx-mkclip with the given options into the suite's temporary folder (made once
// per distinct name).
std::string MakeClip(const std::string& name, const std::string& options);
// Runs a command and answers its standard output; the exit status goes to *status.
std::string RunCommand(const std::string& command, int* status);

TFramePtr MakeFrame();

// An opened input with the decoder of its best stream of one kind, and all of that stream's
// packets read in file order.
class TTestInput {
 public:
  // threads: the codec's "threads" option ("auto" or a number).
  TTestInput(const std::string& file, AVMediaType type, const char* threads = "auto");
  ~TTestInput();

  AVFormatContext* Format() const { return FFormat; }
  AVStream* Stream() const { return FFormat->streams[FIndex]; }
  AVCodecContext* Codec() const { return FCodec.get(); }
  const std::vector<TPacketPtr>& Packets() const { return FPackets; }
  // A new reference to packet i, as the read thread would queue it.
  AVPacket PacketCopy(size_t i) const;

 private:
  AVFormatContext* FFormat = nullptr;
  int FIndex = -1;
  TCodecContextPtr FCodec;
  std::vector<TPacketPtr> FPackets;
};

// A packet queue and decoder record over an input's decoder, without a playback state.
class TDecoderRig {
 public:
  explicit TDecoderRig(AVCodecContext* codec);
  ~TDecoderRig();
  void Start();  // starts the queue: a new serial
  void Put(AVPacket packet);
  void PutFlush();
  void PutDrain();
  int Step(AVFrame* frame, AVSubtitle* subtitle = nullptr);

  TPlaybackContext Context;  // the queue's, taken from the suite's player
  TPacketQueue Queue{};
  TStreamDecoder Decoder{};
  SDL_cond* EmptyCond = nullptr;
};

// A playback state owned by a test; closed and freed at the end.
struct TStateDeleter {
  void operator()(TPlaybackState* state) const;
};
using TStatePtr = std::unique_ptr<TPlaybackState, TStateDeleter>;
TStatePtr MakeState();

// Collects the log bridge's lines while it lives.
class TLogCapture {
 public:
  TLogCapture();
  ~TLogCapture();
  std::vector<std::string> Lines();
  bool Contains(const std::string& line);

 private:
  std::mutex FMutex;
  std::vector<std::string> FLines;
};
