// Reading generated media back for the tools tests (see MediaReader.h).
#include "MediaReader.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern "C" {
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace kvxtest {
namespace {

// Turns media files back into plain values that tests can compare: manifest entries, BGRA bitmaps,
// float samples, counts and times. Pictures, sound, frame counts and first-frame times share one
// decode loop, which opens the file, feeds one stream's packets to a decoder, flushes it and calls
// back per frame. Subtitle counts bypass that loop and count packets. Every call opens the file
// afresh, so nothing is carried from one call to the next. OpenInput reports failure as a null
// pointer, while the decode loop throws.
constexpr int kBgraBytes = 4;

fflink::TCodecContextPtr OpenDecoder(const AVStream* stream) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) throw std::runtime_error("no decoder");
  fflink::TCodecContextPtr context(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(context.get(), stream->codecpar);
  // The stream parameters do not include the time base, so it is copied separately. The callbacks
  // multiply timestamps by it to get seconds; left at its default of 0/1, every time would come
  // out as 0.
  context->pkt_timebase = stream->time_base;
  if (avcodec_open2(context.get(), codec, nullptr) < 0)
    throw std::runtime_error("cannot open decoder");
  return context;
}

// Runs every packet of one stream through its decoder, flushes it, and hands over each frame.
void Decode(const std::string& path, int streamIndex,
            const std::function<void(AVCodecContext*, AVFrame*)>& onFrame) {
  fflink::TInputContextPtr input = OpenInput(path);
  if (!input || streamIndex >= static_cast<int>(input->nb_streams))
    throw std::runtime_error("cannot open " + path);
  auto decoder = OpenDecoder(input->streams[streamIndex]);
  fflink::TPacketPtr packet(av_packet_alloc());
  fflink::TFramePtr frame(av_frame_alloc());
  // One packet may yield no frame, one or several, so this receives until the decoder has no more
  // to give. The same frame object is reused and its buffers are released after the callback, so a
  // callback must copy whatever it wants to keep.
  auto drain = [&] {
    while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      onFrame(decoder.get(), frame.get());
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == streamIndex) {
      avcodec_send_packet(decoder.get(), packet.get());
      // Emptying the decoder after every packet leaves it room to accept the next one.
      drain();
    }
    // Packets of the other streams hold buffers too, so this runs whether or not the packet was
    // decoded.
    av_packet_unref(packet.get());
  }
  // A null packet starts the flush. Decoders hold pictures back to reorder B-frames, and without
  // this step the last ones would be missing from every count.
  avcodec_send_packet(decoder.get(), nullptr);
  drain();
}

// Keys before the first "type" describe the file, and each "type" opens a new stream that takes
// the keys after it. "damaged=1 type=video frames=50 type=audio" returns {damaged} and appends two
// streams, the first with type and frames.
Keys ParseKeys(std::istringstream& words, std::vector<Keys>& streams) {
  Keys file;
  std::string word;
  while (words >> word) {
    const auto equals = word.find('=');
    const std::string key = word.substr(0, equals);
    // A word without "=" becomes a key with an empty value, so callers can test for its presence
    // with count().
    const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
    if (key == "type") streams.emplace_back();
    (streams.empty() ? file : streams.back())[key] = value;
  }
  return file;
}

}  // namespace

fflink::TInputContextPtr OpenInput(const std::string& path) {
  AVFormatContext* raw = nullptr;
  // On failure avformat_open_input frees the context itself, so the smart pointer takes ownership
  // only after success.
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  fflink::TInputContextPtr input(raw);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return nullptr;
  return input;
}

// Fields are split at white space, so neither names nor values can contain spaces. A manifest that
// cannot be opened gives an empty list, not an error.
std::vector<ManifestEntry> ReadManifest(const std::string& path) {
  std::ifstream in(path);
  std::vector<ManifestEntry> entries;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    ManifestEntry entry;
    words >> entry.name;
    entry.file = ParseKeys(words, entry.streams);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The result refers into the caller's vector, which must outlive it and stay unchanged.
const ManifestEntry& FindEntry(const std::vector<ManifestEntry>& entries, const std::string& name) {
  for (const auto& entry : entries)
    if (entry.name == name) return entry;
  throw std::runtime_error("the manifest has no " + name);
}

std::string MediaPath(const std::string& name) { return std::string(KVX_MEDIA_DIR) + "/" + name; }

Bitmap Bitmap::Blank(int width, int height, uint8_t grey) {
  Bitmap blank{width, height, width * kBgraBytes, {}};
  // All four bytes of a pixel get the value, alpha included. Rows are packed without padding.
  blank.pixels.assign(static_cast<size_t>(blank.stride) * height, grey);
  return blank;
}

Bitmap Bitmap::Halved() const {
  Bitmap half = Blank(width / 2, height / 2, 0);
  for (int y = 0; y < half.height; ++y)
    for (int x = 0; x < half.width * kBgraBytes; ++x) {
      // x counts bytes, so x % 4 is the colour channel and must stay the same in the source. For x
      // = 5 (pixel 1, channel 1) the source byte is 2 * 4 + 1 = 9, which is pixel 2, channel 1. An
      // odd last row or column is left out.
      const size_t at =
          static_cast<size_t>(2 * y) * stride + 2 * (x - x % kBgraBytes) + x % kBgraBytes;
      const int sum = pixels[at] + pixels[at + kBgraBytes] + pixels[at + stride] +
                      pixels[at + stride + kBgraBytes];
      half.pixels[static_cast<size_t>(y) * half.stride + x] = static_cast<uint8_t>(sum / 4);
    }
  return half;
}

Bitmap Bitmap::Flipped() const {
  Bitmap flipped = *this;
  for (int y = 0; y < height; ++y)
    std::memcpy(&flipped.pixels[static_cast<size_t>(y) * stride],
                &pixels[static_cast<size_t>(height - 1 - y) * stride], stride);
  return flipped;
}

// The area must be at least as large as the bitmap, or the margins turn negative. A 320x240 bitmap
// in 640x480 starts at left 160, top 120. The result's time stays NaN.
Bitmap Bitmap::Framed(int areaWidth, int areaHeight) const {
  Bitmap framed = Blank(areaWidth, areaHeight, 0);
  const int left = (areaWidth - width) / 2;
  const int top = (areaHeight - height) / 2;
  for (int y = 0; y < height; ++y)
    std::memcpy(&framed.pixels[static_cast<size_t>(top + y) * framed.stride + left * kBgraBytes],
                &pixels[static_cast<size_t>(y) * stride], width * kBgraBytes);
  return framed;
}

framecode::TReading Read(const Bitmap& bitmap, bool bottomUp) {
  return framecode::ReadFrameCode(bitmap.pixels.data(), bitmap.width, bitmap.height, bitmap.stride,
                                  bottomUp);
}

int DecodePictures(const std::string& path, int stream, int width, int height,
                   const std::function<void(const Bitmap&)>& picture) {
  int count = 0;
  fflink::TSwsContextPtr scaler;
  fflink::TFramePtr scaled(av_frame_alloc());
  Decode(path, stream, [&](AVCodecContext* decoder, AVFrame* frame) {
    const int w = width ? width : frame->width;
    const int h = height ? height : frame->height;
    // sws_getCachedContext either reuses the context it is given or frees it and makes another,
    // for instance when the frame size changes. Ownership is therefore released first and the
    // result taken back.
    scaler.reset(sws_getCachedContext(scaler.release(), frame->width, frame->height,
                                      static_cast<AVPixelFormat>(frame->format), w, h,
                                      AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    // The scaler's vector code writes past the end of a row, so it scales into a frame with
    // FFmpeg's padding and the rows are copied out.
    av_frame_unref(scaled.get());
    // Unreferencing reset these fields, and av_frame_get_buffer needs all three to work out the
    // allocation.
    scaled->format = AV_PIX_FMT_BGRA;
    scaled->width = w;
    scaled->height = h;
    if (av_frame_get_buffer(scaled.get(), 0) < 0) throw std::runtime_error("out of memory");
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, scaled->data,
              scaled->linesize);
    Bitmap bitmap = Bitmap::Blank(w, h, 0);
    // The padded frame's line size may exceed the bitmap's stride, so one copy of the whole block
    // would shear the picture.
    for (int y = 0; y < h; ++y)
      std::memcpy(&bitmap.pixels[static_cast<size_t>(y) * bitmap.stride],
                  scaled->data[0] + static_cast<ptrdiff_t>(y) * scaled->linesize[0], bitmap.stride);
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
      bitmap.time = frame->best_effort_timestamp * av_q2d(decoder->pkt_timebase);
    picture(bitmap);
    ++count;
  });
  return count;
}

// For audio the result is samples per channel, not codec frames: a 1.5 s tone at 8000 Hz gives
// 12000.
int64_t CountFrames(const std::string& path, int stream) {
  fflink::TInputContextPtr input = OpenInput(path);
  if (!input) throw std::runtime_error("cannot open " + path);
  if (input->streams[stream]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) {
    fflink::TPacketPtr packet(av_packet_alloc());
    int64_t packets = 0;
    while (av_read_frame(input.get(), packet.get()) >= 0) {
      packets += packet->stream_index == stream;
      av_packet_unref(packet.get());
    }
    return packets;
  }
  int64_t frames = 0;
  Decode(path, stream, [&](AVCodecContext*, AVFrame* frame) {
    // Video frames have nb_samples 0 and count as one each.
    frames += frame->nb_samples > 0 ? frame->nb_samples : 1;
  });
  return frames;
}

Sound DecodeSound(const std::string& path, int stream) {
  Sound sound;
  fflink::TSwrContextPtr resampler;
  Decode(path, stream, [&](AVCodecContext* decoder, AVFrame* frame) {
    if (!resampler) {
      SwrContext* raw = nullptr;
      // Rate and channel layout are the same on both sides, so only the sample format changes, to
      // interleaved float. Output therefore has as many samples as input, which is what the resize
      // below relies on.
      swr_alloc_set_opts2(&raw, &frame->ch_layout, AV_SAMPLE_FMT_FLT, frame->sample_rate,
                          &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                          frame->sample_rate, 0, nullptr);
      resampler.reset(raw);
      swr_init(resampler.get());
      sound.rate = frame->sample_rate;
      sound.channels = frame->ch_layout.nb_channels;
      // Codecs without a fixed frame size, such as PCM, report 0 here, so the first frame's length
      // stands in.
      sound.frameSize = decoder->frame_size > 0 ? decoder->frame_size : frame->nb_samples;
      for (int c = 0; c < sound.channels; ++c)
        sound.order.push_back(av_channel_layout_channel_from_index(&frame->ch_layout, c));
    }
    const size_t used = sound.samples.size();
    sound.samples.resize(used + static_cast<size_t>(frame->nb_samples) * sound.channels);
    // Taken after the resize, which may move the samples. Interleaved output needs just one plane
    // pointer.
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(&sound.samples[used])};
    swr_convert(resampler.get(), out, frame->nb_samples,
                const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  });
  return sound;
}

}  // namespace kvxtest

namespace kvxtest {

double FirstFrameTime(const std::string& path, int stream) {
  // NaN marks that no frame has been seen yet, and it is also the result when the stream yields
  // none.
  double first = NAN;
  Decode(path, stream, [&](AVCodecContext* decoder, AVFrame* frame) {
    if (std::isnan(first)) first = frame->best_effort_timestamp * av_q2d(decoder->pkt_timebase);
  });
  return first;
}

}  // namespace kvxtest
