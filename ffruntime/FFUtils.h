// Services the player takes from the runtime layer: the option set TFFOptions with the rules
// that pick the codec options of one stream, the error-text table with ErrorText, and the
// pixel-format converter TFormatConverter between decoded pictures and a 32-bit rtl::TBitmap.
//
// Each player (and the decoder component) owns its option set and converters; a converter is
// used by one thread at a time (the video hook's by the thread that queues pictures, the
// snapshot's by the caller of the snapshot). The error table is constant. Everything here calls
// FFmpeg through the bound entry points, so the libraries must be loaded.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libswscale/swscale.h>
}

#include "ffruntime/FFDeleters.h"
#include "rtl/Bitmap.h"

// The option dictionaries of one player. Owned and used by the owner's threads one at a time
// (the main thread sets them up, the read thread uses them while it opens a file).
class TFFOptions {
 public:
  // The scaler flags every player and decoder starts with: bicubic.
  static constexpr uint32_t kDefaultSwsFlags = SWS_BICUBIC;

  TFFOptions() = default;
  ~TFFOptions() { Clear(); }
  TFFOptions(const TFFOptions&) = delete;
  TFFOptions& operator=(const TFFOptions&) = delete;

  // Clear, then make the placeholder scaler context whose option values stand for the
  // scaler options (16 x 16 YUV420P to 16 x 16 YUV420P with SwsFlags).
  void Init();
  // Frees the scaler context and the four dictionaries (each when its entry point is bound).
  void Clear();

  uint32_t SwsFlags = kDefaultSwsFlags;
  SwsContext* SwsOptionsContext = nullptr;
  AVDictionary* SwrOptions = nullptr;
  AVDictionary* FormatOptions = nullptr;
  AVDictionary* CodecOptions = nullptr;
  AVDictionary* ResampleOptions = nullptr;  // nothing in this system fills it
};

// avformat_match_stream_specifier: 1 match, 0 no match, negative error.
int CheckStreamSpecifier(AVFormatContext* s, AVStream* st, const char* spec);

// The codec options of options that apply to stream st of s (a new dictionary, or null when
// none applies). codec null: looked up by codecId. Raises rtl::Exception
// "invalid stream specification" for a key whose stream specifier FFmpeg rejects.
AVDictionary* FilterCodecOptions(AVDictionary* options, AVCodecID codecId, AVFormatContext* s,
                                 AVStream* st, const AVCodec* codec);
// One dictionary per stream of s (FilterCodecOptions of each), for avformat_find_stream_info;
// null for a context without streams or when the array cannot be allocated. Free the result
// with FreeStreamInfoOptions. Raises as FilterCodecOptions (nothing is left allocated then).
AVDictionary** FindStreamInfoOptions(AVFormatContext* s, AVDictionary* codecOptions);
void FreeStreamInfoOptions(AVDictionary** options, unsigned streamCount);

// One row of the error-text table.
struct TErrorText {
  int32_t Code;
  const char* Text;
};
constexpr int kErrorTextCount = 218;
extern const std::array<TErrorText, kErrorTextCount> ErrorTexts;

// The text of the first row with code ("Error number %d occurred" when there is none), after
// context and ": " when context is not empty.
std::string ErrorText(const std::string& context, int32_t code);

// FFmpeg's picture layout: four planes and their line sizes.
struct TAVPicture {
  std::array<uint8_t*, 4> data{};
  std::array<int, 4> linesize{};
};
// The first four planes of a frame.
TAVPicture PictureOf(const AVFrame* frame);

class TFormatConverter {
 public:
  TFormatConverter();
  ~TFormatConverter();
  TFormatConverter(const TFormatConverter&) = delete;
  TFormatConverter& operator=(const TFormatConverter&) = delete;

  // Sizes the bitmap and makes the picture in AVFormat the current one: the picture itself when
  // it is already BGRA with even width and height and the bitmap's row size, otherwise a
  // conversion into the converter's buffer. With copy, the current picture is copied into the
  // bitmap. False (ErrorText set, no current picture) when no scaler context can be made.
  bool PictureToBitmap(const TAVPicture& picture, AVPixelFormat format, int width, int height,
                       bool copy);
  // The current picture into the bitmap, and back; raise rtl::EAssertionFailed without one.
  void CopyToBitmap();
  void CopyFromBitmap();
  // Converts the current picture into destination (format, width, height). False with
  // ErrorText set when no scaler context can be made; raises without a current picture.
  bool BitmapToPicture(const TAVPicture& destination, AVPixelFormat format, int width, int height);

  rtl::TBitmap& Bitmap() { return *FBitmap; }
  const std::string& ErrorText() const { return FErrorText; }
  AVPixelFormat AVFormat() const { return FAVFormat; }
  int BitsPerPixel() const { return FBitsPerPixel; }
  rtl::TPixelFormat PixelFormat() const { return FPixelFormat; }
  size_t BufferSize() const { return FBufferSize; }
  const uint8_t* Buffer() const { return FBuffer.get(); }
  bool HasCurrent() const { return FHasCurrent; }
  const TAVPicture& Current() const { return FCurrent; }
  uint32_t SwsFlags() const { return FSwsFlags; }

 private:
  bool NeedsConversion(const TAVPicture& picture, AVPixelFormat format, int width,
                       int height) const;
  bool ConvertToRGB(const TAVPicture& picture, AVPixelFormat format, int width, int height);
  int BitmapRowSize(int width) const;
  // Brings a cached scaler context up to date; false when none can be made.
  bool UpdateContext(TSwsContextPtr& context, int width, int height, AVPixelFormat source,
                     AVPixelFormat destination);

  // Set at creation, never changed.
  rtl::TPixelFormat FPixelFormat = rtl::pf32bit;
  AVPixelFormat FAVFormat = AV_PIX_FMT_BGRA;
  int FBitsPerPixel = 32;
  uint32_t FSwsFlags = TFFOptions::kDefaultSwsFlags;
  std::unique_ptr<rtl::TBitmap> FBitmap;
  // The conversion state: used by the one thread that converts.
  TAVMemory FBuffer;
  size_t FBufferSize = 0;
  TAVPicture FRGBPicture;
  TAVPicture FCurrent;
  bool FHasCurrent = false;
  TSwsContextPtr FToRGBContext;
  TSwsContextPtr FFromRGBContext;
  std::string FErrorText;
};
