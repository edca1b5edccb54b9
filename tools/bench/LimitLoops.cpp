// The bare loops; see LimitLoops.h.
#include "tools/bench/LimitLoops.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

#include "ffruntime/AVCodecBinding.h"
#include "ffruntime/AVFormatBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/FFDeleters.h"
#include "ffruntime/FFHelpers.h"
#include "ffruntime/FFUtils.h"
#include "player/decode/StreamCodec.h"
#include "tools/bench/OverlayWindow.h"
#include "tools/bench/ProcessStats.h"

namespace {

// An opened file with its video decoder and, when asked, its audio decoder.
struct TBareMedia {
  // Members are destroyed in reverse order, so the frame, the packet and both decoders are
  // released before the input they were opened from.
  TInputContextPtr Input;
  int VideoIndex = -1;
  int AudioIndex = -1;
  TCodecContextPtr Video;
  TCodecContextPtr Audio;
  TPacketPtr Packet{ff::av_packet_alloc()};
  TFramePtr Frame{ff::av_frame_alloc()};

  bool Open(const std::string& file, bool withAudio, std::string* error);
  // Timestamps count in units of the stream's time base: with 1/90000, a pts of 180000 gives 2.0
  // seconds.
  double VideoSeconds(int64_t pts) const {
    return pts * ff::av_q2d(Input->streams[VideoIndex]->time_base);
  }
};

bool TBareMedia::Open(const std::string& file, bool withAudio, std::string* error) {
  AVFormatContext* opened = nullptr;
  int ret = ff::avformat_open_input(&opened, file.c_str(), nullptr, nullptr);
  if (ret < 0) {
    *error = ErrorText("cannot open " + file, ret);
    return false;
  }
  // Ownership passes here, right after the open, so each failure below leaves the input to the
  // destructor of TBareMedia.
  Input.reset(opened);
  if ((ret = ff::avformat_find_stream_info(opened, nullptr)) < 0) {
    *error = ErrorText("cannot read the stream information", ret);
    return false;
  }
  VideoIndex = ff::av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // The index is tested first because a file without video gives a negative one, which must not
  // reach streams[].
  if (VideoIndex < 0 || !(Video = OpenStreamCodec(opened->streams[VideoIndex], nullptr, &ret))) {
    *error = "cannot open the video decoder of " + file;
    return false;
  }
  if (withAudio) {
    AudioIndex = ff::av_find_best_stream(opened, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // A missing or unopenable audio stream is no error: Audio stays null and DecodeUntil skips the
    // audio packets.
    if (AudioIndex >= 0) Audio = OpenStreamCodec(opened->streams[AudioIndex], nullptr, &ret);
  }
  if (!Packet || !Frame) {
    *error = "out of memory";
    return false;
  }
  return true;
}

// Takes every frame the codec has ready; onFrame sees each, false from it stops.
template <typename TOnFrame>
bool ReceiveFrames(AVCodecContext* codec, AVFrame* frame, TOnFrame onFrame) {
  // A negative result ends the loop whether the codec wants more input, is drained or failed; the
  // caller then simply reads on. Only onFrame can make the result false.
  while (ff::avcodec_receive_frame(codec, frame) >= 0) {
    const bool more = onFrame(frame);
    // The picture's data is released once onFrame returns, so a callback that keeps a picture must
    // take its own reference, as RunShowHeldLimit does.
    ff::av_frame_unref(frame);
    if (!more) return false;
  }
  return true;
}

// Reads and decodes: video frames go to onPicture (false stops), audio is decoded and dropped.
// At the end of the input the video decoder is drained.
template <typename TOnPicture>
void DecodeUntil(TBareMedia& media, TOnPicture onPicture) {
  AVPacket* packet = media.Packet.get();
  AVFrame* frame = media.Frame.get();
  bool going = true;
  while (going && ff::av_read_frame(media.Input.get(), packet) >= 0) {
    if (packet->stream_index == media.VideoIndex) {
      // A packet the decoder refuses is dropped and reading goes on. While onPicture asks for
      // more, ReceiveFrames empties the decoder after each packet, so there is room for the next.
      if (ff::avcodec_send_packet(media.Video.get(), packet) >= 0)
        going = ReceiveFrames(media.Video.get(), frame, onPicture);
    } else if (packet->stream_index == media.AudioIndex && media.Audio) {
      if (ff::avcodec_send_packet(media.Audio.get(), packet) >= 0)
        ReceiveFrames(media.Audio.get(), frame, [](AVFrame*) { return true; });
    }
    ff::av_packet_unref(packet);
  }
  // A stop by the callback skips the drain, since nobody wants the remaining pictures.
  if (!going) return;
  // The null packet starts draining, which brings out pictures the decoder still held back, for
  // example for reordering. After it the decoder takes no packets until it is flushed.
  ff::avcodec_send_packet(media.Video.get(), nullptr);
  ReceiveFrames(media.Video.get(), frame, onPicture);
}

}  // namespace

bool RunPlayLimit(const TSDLFunctionTable& sdl, const TBenchClip& clip, uintptr_t window,
                  double mediaSeconds, bool realTime, TLimitPlay* result, std::string* error,
                  double speed) {
  TBareMedia media;
  if (!media.Open(clip.File, true, error)) return false;
  TOverlayWindow screen(sdl);
  if (!screen.Open(window, clip.Width, clip.Height, error)) return false;
  *result = TLimitPlay{};
  // The callback returns false both at the normal end and when Show refuses a picture; this flag
  // tells the two apart afterwards.
  bool shown = true;
  const double rate = clip.FrameRate * speed;
  // Taken after both opens, so the cost of setting up is not counted.
  const double cpuStart = ProcessCpuSeconds();
  double firstShown = NAN, lastShown = NAN;
  DecodeUntil(media, [&](AVFrame* frame) {
    if (!screen.Show(frame)) shown = false;
    lastShown = WallSeconds();
    if (std::isnan(firstShown)) firstShown = lastShown;
    if (realTime) {
      // Sleeps until the next picture is due at the clip's frame rate and the speed, counted
      // from the first picture shown.
      const double left = firstShown + (result->Pictures + 1) / rate - WallSeconds();
      if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
    }
    result->Pictures++;
    if (result->Pictures % static_cast<int64_t>(clip.FrameRate) == 0)
      result->PeakResident = std::max(result->PeakResident, ResidentBytes());
    // The test follows the display, so the first picture at or past mediaSeconds is still shown
    // and counted.
    return shown && media.VideoSeconds(frame->best_effort_timestamp) < mediaSeconds;
  });
  const double cpu = ProcessCpuSeconds() - cpuStart;
  if (!shown) {
    *error = "a picture of " + clip.File + " does not fit the overlay";
    return false;
  }
  // A clip shorter than mediaSeconds is divided by its own length: 150 pictures at 25 per second
  // count as 6 s, even if 10 were asked for. Speed is left out because this is media time.
  result->CpuPerSecond = cpu / std::min(mediaSeconds, result->Pictures / clip.FrameRate);
  // N pictures span N - 1 intervals: 101 pictures over 4 s at a rate of 25 give 100 / 100 = 1.0,
  // over 5 s 0.8. With fewer than two pictures the value stays 0.
  if (result->Pictures > 1 && lastShown > firstShown)
    result->ShownPerDue = (result->Pictures - 1) / ((lastShown - firstShown) * rate);
  return true;
}

double RunOpenLimit(const TSDLFunctionTable& sdl, const TBenchClip& clip, uintptr_t window,
                    std::string* error) {
  const double started = WallSeconds();
  TBareMedia media;
  if (!media.Open(clip.File, false, error)) return NAN;
  TOverlayWindow screen(sdl);
  if (!screen.Open(window, clip.Width, clip.Height, error)) return NAN;
  bool shown = false;
  DecodeUntil(media, [&](AVFrame* frame) {
    shown = screen.Show(frame);
    // Stops after one picture whether or not it could be shown; a file that yields no picture
    // leaves shown false too.
    return false;
  });
  if (!shown) {
    *error = "no picture shown from " + clip.File;
    return NAN;
  }
  // The time is computed before the destructors run, so closing SDL and the file is not part of
  // it.
  return WallSeconds() - started;
}

std::vector<double> RunSeekLimit(const TSDLFunctionTable& sdl, const TBenchClip& clip,
                                 uintptr_t window, const std::vector<double>& targets,
                                 const std::vector<double>& shownPts, std::string* error) {
  TBareMedia media;
  if (!media.Open(clip.File, false, error)) return {};
  TOverlayWindow screen(sdl);
  if (!screen.Open(window, clip.Width, clip.Height, error)) return {};
  const AVStream* stream = media.Input->streams[media.VideoIndex];
  // Targets count from the beginning of the clip, but stream timestamps may start elsewhere. With
  // time base 1/90000 and start 126000, a target of 2 s seeks to 126000 + 180000 = 306000.
  const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
  std::vector<double> seconds;
  for (size_t i = 0; i < targets.size(); i++) {
    const double wanted = i < shownPts.size() ? shownPts[i] : NAN;
    const double started = WallSeconds();
    const int64_t timestamp =
        start + static_cast<int64_t>(targets[i] / ff::av_q2d(stream->time_base));
    if (ff::av_seek_frame(media.Input.get(), media.VideoIndex, timestamp, AVSEEK_FLAG_BACKWARD) <
        0) {
      *error = "the seek failed";
      return {};
    }
    // Discards pictures and references from before the seek, and lets the decoder accept packets
    // again if the previous target drained it.
    ff::avcodec_flush_buffers(media.Video.get());
    bool shown = false;
    DecodeUntil(media, [&](AVFrame* frame) {
      // Pictures between the key frame and the wanted one are decoded but not displayed. The
      // millisecond of tolerance absorbs rounding in the conversion to seconds.
      if (!std::isnan(wanted) && media.VideoSeconds(frame->best_effort_timestamp) < wanted - 0.001)
        return true;
      shown = screen.Show(frame);
      return false;
    });
    if (!shown) {
      *error = "no picture after the seek";
      return {};
    }
    seconds.push_back(WallSeconds() - started);
  }
  return seconds;
}

std::vector<double> RunShowHeldLimit(const TSDLFunctionTable& sdl, const TBenchClip& clip,
                                     uintptr_t window, int held, int shows, std::string* error) {
  TBareMedia media;
  if (!media.Open(clip.File, false, error)) return {};
  TOverlayWindow screen(sdl);
  if (!screen.Open(window, clip.Width, clip.Height, error)) return {};
  std::vector<TFramePtr> pictures;
  DecodeUntil(media, [&](AVFrame* frame) {
    // The clone holds its own reference to the picture data, which therefore outlives the unref in
    // ReceiveFrames. A failed clone is stored as null and caught before showing.
    pictures.emplace_back(ff::av_frame_clone(frame));
    return static_cast<int>(pictures.size()) < held;
  });
  std::vector<double> seconds;
  for (int i = 0; i < shows && !pictures.empty(); i++) {
    // Walks backwards and wraps round: with 3 pictures the indexes are 2, 1, 0, 2 and so on.
    const AVFrame* picture = pictures[pictures.size() - 1 - i % pictures.size()].get();
    const double started = WallSeconds();
    if (!picture || !screen.Show(picture)) {
      *error = "a held picture could not be shown";
      return {};
    }
    seconds.push_back(WallSeconds() - started);
  }
  return seconds;
}

double RunInterruptedOpenLimit(const std::string& fifo, double stopAfter, std::string* error) {
  // Static because the callback is a plain C function pointer, so its lambda cannot capture a
  // local. It is cleared on each call, which also means calls must not overlap.
  static std::atomic<bool> gInterrupt;
  gInterrupt = false;
  // Allocated by hand so that the interrupt callback is in place before the open begins to block.
  AVFormatContext* context = ff::avformat_alloc_context();
  if (!context) {
    *error = "out of memory";
    return NAN;
  }
  context->interrupt_callback.callback = [](void*) { return gInterrupt.load() ? 1 : 0; };
  std::atomic<double> interruptedAt{NAN};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::duration<double>(stopAfter));
    // The time is stored before the flag is raised, so it never falls after the interrupt it
    // stands for.
    interruptedAt = WallSeconds();
    gInterrupt = true;
  });
  int ret = ff::avformat_open_input(&context, fifo.c_str(), nullptr, nullptr);
  // The open itself may succeed on the first bytes; reading the stream information then waits
  // under the same callback.
  if (ret >= 0) ret = ff::avformat_find_stream_info(context, nullptr);
  // Taken before the join, so waiting for the stopper thread is not measured.
  const double returned = WallSeconds();
  stopper.join();
  // A failed avformat_open_input frees the context and nulls the pointer, so only a context that
  // was opened is closed here.
  if (context) ff::avformat_close_input(&context);
  if (ret >= 0) {
    *error = "the slow open completed before the interrupt";
    return NAN;
  }
  return returned - interruptedAt.load();
}
