// The test sound: what kvx-mkclip writes into every audio track, and the measurements that tests
// and tools make on decoded samples to find it again.
//
// Each channel carries a steady sine of its own frequency at a moderate level; at every whole
// second of media time a short, louder burst (the click) is added to every channel. From the
// decoded sound one can then measure volume and mute (level), tempo (tone frequency, click
// spacing) and A/V offset (click positions against the pictures' frame numbers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace framecode {

inline constexpr double kToneAmplitude = 0.25;
inline constexpr double kClickAmplitude = 0.6;
inline constexpr double kClickSeconds = 0.004;
inline constexpr double kClickCarrierHz = 3000.0;
inline constexpr double kBaseToneHz = 440.0;
inline constexpr double kStreamToneStepHz = 55.0;

// The tone of a channel: 440 Hz x (channel + 1), raised by 55 Hz for every further audio stream
// of the file so that streams can be told apart.
double ToneHz(int stream, int channel);

// The signal's value at a sample index counted from media time 0, in -1..1.
float SignalSample(int stream, int channel, int64_t sample, int rate);

// Interleaved float samples of a decoded track.
struct TPcm {
  const float* Samples;
  size_t Frames;  // samples per channel
  int Channels;
  int Rate;
};

// Sample indices at which clicks start on a channel, in order.
std::vector<int64_t> FindClicks(const TPcm& pcm, int channel);

// The tone frequency of a channel in Hz, measured away from the clicks; 0 when there is none.
double EstimateToneHz(const TPcm& pcm, int channel);

// The RMS level of a channel away from the clicks (the tone alone has kToneAmplitude / sqrt 2).
double ToneLevel(const TPcm& pcm, int channel);

// The amplitude of one frequency in a channel, away from the clicks: tells which tones a mixed
// channel holds (a downmix, another audio stream) where a single-frequency estimate cannot.
double ToneAmplitude(const TPcm& pcm, int channel, double hz);

}  // namespace framecode
