// The test sound's definition and its measurement on decoded samples (see AudioSignal.h).
#include "tools/framecode/AudioSignal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace framecode {
namespace {

// The loudness envelope is taken over windows of a millisecond; a window is part of a click
// when it is this many times louder than the track's median window (and not near silence).
constexpr double kEnvelopeSeconds = 0.001;
constexpr double kClickLoudness = 1.8;
constexpr double kMinClickRms = 0.005;
// Windows this close belong to the same click; measurements keep this far away from clicks.
constexpr double kClickGapSeconds = 0.1;
constexpr double kClickGuardSeconds = 0.02;
constexpr double kMinSegmentSeconds = 0.05;

float At(const TPcm& pcm, int channel, size_t frame) {
  return pcm.Samples[frame * pcm.Channels + channel];
}

size_t EnvelopeWindow(const TPcm& pcm) {
  return std::max<size_t>(8, static_cast<size_t>(pcm.Rate * kEnvelopeSeconds));
}

std::vector<double> Envelope(const TPcm& pcm, int channel) {
  const size_t window = EnvelopeWindow(pcm);
  std::vector<double> rms;
  for (size_t start = 0; start + window <= pcm.Frames; start += window) {
    double sum = 0;
    for (size_t i = start; i < start + window; ++i)
      sum += At(pcm, channel, i) * At(pcm, channel, i);
    rms.push_back(std::sqrt(sum / window));
  }
  return rms;
}

// Runs of samples at least kMinSegmentSeconds long that keep kClickGuardSeconds away from any
// click, as [begin, end) pairs.
std::vector<std::pair<size_t, size_t>> QuietSegments(const TPcm& pcm, int channel) {
  const auto guard = static_cast<int64_t>(pcm.Rate * kClickGuardSeconds);
  const auto clickLength = static_cast<int64_t>(pcm.Rate * kClickSeconds);
  std::vector<std::pair<size_t, size_t>> segments;
  int64_t begin = guard;
  auto add = [&](int64_t end) {
    if (end - begin >= static_cast<int64_t>(pcm.Rate * kMinSegmentSeconds))
      segments.emplace_back(begin, end);
  };
  for (int64_t click : FindClicks(pcm, channel)) {
    add(click - guard);
    begin = click + clickLength + guard;
  }
  add(static_cast<int64_t>(pcm.Frames) - guard);
  return segments;
}

}  // namespace

double ToneHz(int stream, int channel) {
  return kBaseToneHz * (channel + 1) + kStreamToneStepHz * stream;
}

float SignalSample(int stream, int channel, int64_t sample, int rate) {
  const double t = static_cast<double>(sample) / rate;
  double value = kToneAmplitude * std::sin(2 * std::numbers::pi * ToneHz(stream, channel) * t);
  const int64_t intoSecond = sample % rate;
  if (intoSecond < static_cast<int64_t>(rate * kClickSeconds))
    value += kClickAmplitude * std::sin(2 * std::numbers::pi * kClickCarrierHz * intoSecond / rate);
  return static_cast<float>(value);
}

std::vector<int64_t> FindClicks(const TPcm& pcm, int channel) {
  const auto rms = Envelope(pcm, channel);
  if (rms.empty()) return {};
  auto sorted = rms;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double threshold = std::max(kMinClickRms, kClickLoudness * sorted[sorted.size() / 2]);
  const size_t window = EnvelopeWindow(pcm);
  const auto gap = static_cast<int64_t>(pcm.Rate * kClickGapSeconds);
  std::vector<int64_t> clicks;
  for (size_t i = 0; i < rms.size(); ++i) {
    if (rms[i] < threshold) continue;
    const auto start = static_cast<int64_t>(i * window);
    if (clicks.empty() || start - clicks.back() > gap) clicks.push_back(start);
  }
  return clicks;
}

double EstimateToneHz(const TPcm& pcm, int channel) {
  double cycles = 0;
  double seconds = 0;
  for (const auto& [begin, end] : QuietSegments(pcm, channel)) {
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (size_t i = begin + 1; i < end; ++i) {
      const float a = At(pcm, channel, i - 1);
      const float b = At(pcm, channel, i);
      if (!(a < 0 && b >= 0)) continue;
      const double t = (i - 1 + a / (a - b)) / pcm.Rate;
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
    if (crossings < 2) continue;
    cycles += crossings - 1;
    seconds += last - first;
  }
  return seconds > 0 ? cycles / seconds : 0;
}

double ToneLevel(const TPcm& pcm, int channel) {
  double sum = 0;
  size_t count = 0;
  for (const auto& [begin, end] : QuietSegments(pcm, channel)) {
    for (size_t i = begin; i < end; ++i) sum += At(pcm, channel, i) * At(pcm, channel, i);
    count += end - begin;
  }
  return count ? std::sqrt(sum / count) : 0;
}

double ToneAmplitude(const TPcm& pcm, int channel, double hz) {
  // A single-bin DFT per segment, averaged over the segments' lengths.
  double weighted = 0;
  size_t count = 0;
  for (const auto& [begin, end] : QuietSegments(pcm, channel)) {
    double re = 0;
    double im = 0;
    for (size_t i = begin; i < end; ++i) {
      const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / pcm.Rate;
      re += At(pcm, channel, i) * std::cos(phase);
      im -= At(pcm, channel, i) * std::sin(phase);
    }
    weighted += 2 * std::hypot(re, im);
    count += end - begin;
  }
  return count ? weighted / count : 0;
}

}  // namespace framecode
