// Waveform and spectrum drawing; see AudioVisualisation.h.
#include "player/output/AudioVisualisation.h"

extern "C" {
#include <libavcodec/avfft.h>
}

#include <algorithm>
#include <climits>
#include <cmath>

#include "ffruntime/AVCodecBinding.h"
#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/FFHelpers.h"
#include "player/clock/PlaybackClock.h"
#include "player/base/PlaybackContext.h"
#include "player/base/SharedAccess.h"
#include "player/output/VideoSurface.h"
#include "player/output/VideoOutput.h"

namespace {

// Below this height DrawAudioVisualisation draws nothing.
constexpr int kMinHeight = 5;
// Counted in single values, not sample frames: for stereo the search looks at 500 frames.
constexpr int kTriggerSearch = 1000;

// The remainder keeps the sign of index in C++, so a position behind the ring's start is brought
// back by adding the ring size: -1 becomes kSampleArraySize - 1.
int RingIndex(int64_t index) {
  const int64_t wrapped = index % kSampleArraySize;
  return static_cast<int>(wrapped < 0 ? wrapped + kSampleArraySize : wrapped);
}

// One sample of the ring, which the audio callback writes while we read.
int Sample(const TPlaybackState* is, int64_t index) {
  return LoadShared(is->SampleArray[RingIndex(index)]);
}

// Where the samples now being heard begin: behind the ring's write position by what the device
// still has to play, plus room for what is drawn.
int DisplayStart(TPlaybackState* is, int channels, int dataUsed) {
  // Bytes become sample frames here, at two bytes per value: 4,096 stereo bytes are 1,024 frames.
  int64_t delay = LoadShared(is->AudioWriteBufSize) / (2 * channels);
  const int64_t callbackTime = LoadShared(is->AudioCallbackTime);
  if (callbackTime) {
    // The device has gone on playing since the callback, so the frames played meanwhile come off
    // the delay: 10 ms at 48,000 Hz are 480 frames.
    const int64_t elapsed = ff::av_gettime_relative() - callbackTime;
    delay -= elapsed * is->AudioTarget.Freq / 1000000;
  }
  delay += 2 * dataUsed;
  // A late callback can make the delay small or negative; at least dataUsed frames must lie
  // between the start and the write position, or the drawing would run into the oldest samples.
  delay = std::max<int64_t>(delay, dataUsed);
  // SampleArrayIndex counts single values, so the delay in frames is multiplied by the channel
  // count.
  return RingIndex(LoadShared(is->SampleArrayIndex) - delay * channels);
}

// The waveform starts where the signal crosses zero on its way up, so that a tone stands still.
int TriggerStart(const TPlaybackState* is, int start, int channels) {
  // The lowest possible score lets the first crossing win whatever its slope; without a crossing,
  // start is returned unchanged.
  int best = INT_MIN;
  int found = start;
  for (int i = 0; i < kTriggerSearch; i += channels) {
    const int idx = RingIndex(start - i);
    const int a = Sample(is, idx);
    const int b = Sample(is, idx + 4 * channels);
    const int c = Sample(is, idx + 5 * channels);
    const int d = Sample(is, idx + 9 * channels);
    const int score = a - d;
    // The XOR is negative when frames 4 and 5 differ in sign. Values 3000, 200, -150 and -2800
    // score 5800; the steepest fall wins, which looks like a rise on screen because DrawWaveform
    // draws positive values downwards.
    if (best < score && (b ^ c) < 0) {
      best = score;
      found = idx;
    }
  }
  return found;
}

uint32_t MapColour(const TPlaybackContext& context, SDL_Surface* screen, const TRGBColor& c) {
  return context.SDL.SDL_MapRGB(screen->format, c.R, c.G, c.B);
}

void DrawWaveform(TPlaybackState* is, SDL_Surface* screen, int start, int channels) {
  const TPlaybackContext& context = *is->Context;
  FillRectangle(context, screen, is->XLeft, is->YTop, is->Width, is->Height,
                BorderColour(context, screen), false);
  const uint32_t colour = MapColour(context, screen, context.Settings.WaveColor);
  const int h = is->Height / channels;
  // Each side of the centre line gets 45% of the channel's strip: in a strip of 100 lines a bar
  // reaches at most 45.
  const int h2 = h * 9 / 20;
  for (int ch = 0; ch < channels; ch++) {
    int64_t i = start + ch;
    const int y1 = is->YTop + ch * h + h / 2;
    for (int x = 0; x < is->Width; x++, i += channels) {
      const int y = (Sample(is, i) * h2) >> 15;
      if (y < 0)
        FillRectangle(context, screen, is->XLeft + x, y1 + y, 1, -y, colour, false);
      else
        FillRectangle(context, screen, is->XLeft + x, y1, 1, y, colour, false);
    }
  }
  for (int ch = 1; ch < channels; ch++)
    FillRectangle(context, screen, is->XLeft, is->YTop + ch * h, is->Width, 1, colour, false);
  UpdateSurfaceRect(context, screen, is->XLeft, is->YTop, is->Width, is->Height);
}

bool PrepareTransform(TPlaybackState* is, int bits, int frequencies) {
  // RdftBits is set even when an allocation fails, so both pointers are checked too and the next
  // call tries again.
  if (bits == is->RdftBits && is->Rdft && is->RdftData) return true;
  FreeAudioVisualisation(is);
  is->Rdft = ff::av_rdft_init(bits, DFT_R2C);
  is->RdftBits = bits;
  // Two channels of 2 * frequencies floats each, the second starting at 2 * frequencies.
  is->RdftData = static_cast<float*>(ff::av_malloc_array(frequencies * 4, sizeof(float)));
  return is->Rdft && is->RdftData;
}

// The magnitude of one bin as a colour intensity.
int BinIntensity(const float* data, int bin, double weight) {
  const double re = data[2 * bin];
  const double im = data[2 * bin + 1];
  // The second square root compresses the range: with 256 frequencies the weight is 1/16, and a
  // magnitude of 50,000 gives 56.
  const double value = std::lround(std::sqrt(weight * std::sqrt(re * re + im * im)));
  return static_cast<int>(std::min(value, 255.0));
}

void DrawSpectrum(TPlaybackState* is, SDL_Surface* screen, int start, int channels, int bits,
                  int frequencies) {
  const TPlaybackContext& context = *is->Context;
  // Each call draws a single column, so repainting the background every time would erase the
  // earlier ones.
  if (!is->BackgroundPainted) {
    FillRectangle(context, screen, is->XLeft, is->YTop, is->Width, is->Height,
                  BorderColour(context, screen), true);
    is->BackgroundPainted = 1;
  }
  if (!PrepareTransform(is, bits, frequencies)) return;
  const int shown = std::min(channels, 2);
  for (int ch = 0; ch < shown; ch++) {
    float* data = is->RdftData + 2 * frequencies * ch;
    int64_t i = start + ch;
    for (int x = 0; x < 2 * frequencies; x++, i += channels) {
      // The weight rises from 0 at the first sample to 1 in the middle and falls again, which
      // softens the cut edges of the block.
      const double w = static_cast<double>(x - frequencies) / frequencies;
      data[x] = static_cast<float>(Sample(is, i) * (1.0 - w * w));
    }
    ff::av_rdft_calc(is->Rdft, data);
  }
  // The area may have become narrower or moved left since the last call.
  if (is->XPos >= is->XLeft + is->Width) is->XPos = is->XLeft;
  const double weight = 1.0 / std::sqrt(static_cast<double>(frequencies));
  // Bin 0 would fall one line below the area: it is left out.
  for (int y = 1; y < is->Height; y++) {
    const int a = BinIntensity(is->RdftData, y, weight);
    // The first channel sets red, the second green and their mean blue, so mono comes out grey.
    const int b = shown > 1 ? BinIntensity(is->RdftData + 2 * frequencies, y, weight) : a;
    const uint32_t colour =
        context.SDL.SDL_MapRGB(screen->format, static_cast<Uint8>(a), static_cast<Uint8>(b),
                               static_cast<Uint8>((a + b) / 2));
    FillRectangle(context, screen, is->XPos, is->YTop + is->Height - y, 1, 1, colour, false);
  }
  UpdateSurfaceRect(context, screen, is->XPos, is->YTop, 1, is->Height);
  // While paused the same column is redrawn in place.
  if (!LoadShared(is->Paused) && ++is->XPos >= is->XLeft + is->Width) is->XPos = is->XLeft;
}

}  // namespace

void DrawAudioVisualisation(TPlaybackState* is) {
  SDL_Surface* screen = is->Context->Video->Screen;
  if (!screen || is->Height < kMinHeight || is->ShowMode == smDisabled) return;
  // Finds the smallest power of two holding two samples per line, so that every line has its bin:
  // a height of 200 gives 9 bits and 256 frequencies.
  int bits = 1;
  while ((1 << bits) < 2 * is->Height) bits++;
  const int frequencies = 1 << (bits - 1);
  // The count is used as a divisor further on and must not be 0.
  const int channels = std::max(is->AudioTarget.Channels, 1);
  int start;
  if (!LoadShared(is->Paused)) {
    const int dataUsed = is->ShowMode == smWaves ? is->Width : 2 * frequencies;
    start = DisplayStart(is, channels, dataUsed);
    if (is->ShowMode == smWaves) start = TriggerStart(is, start, channels);
    is->LastIStart = start;
  } else {
    // No samples enter the ring while paused, so the remembered start keeps the picture still,
    // whereas the elapsed time would shift it.
    start = is->LastIStart;
  }
  if (is->ShowMode == smWaves)
    DrawWaveform(is, screen, start, channels);
  else
    DrawSpectrum(is, screen, start, channels, bits, frequencies);
}

// Clears what it frees, so it can be called repeatedly; PrepareTransform also uses it before
// changing size.
void FreeAudioVisualisation(TPlaybackState* is) {
  if (is->Rdft) ff::av_rdft_end(is->Rdft);
  is->Rdft = nullptr;
  ff::av_freep(&is->RdftData);
  is->RdftBits = 0;
}
