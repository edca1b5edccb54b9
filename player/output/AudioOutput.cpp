// The audio device, the audio callback and the audio decode step; see AudioOutput.h.
//
// A chunk is made in two stages: the frame is first brought to the device format (played
// straight from the frame when it already has it, else through the resampler, which also
// stretches or shrinks it slightly while the audio follows another master clock); then, when
// the playback speed is not 1.0, SoundTouch changes its tempo with the pitch kept (or, without
// SoundTouch, silence of the new length stands in). At speed 1.0 SoundTouch is not in the path.
#include "player/output/AudioOutput.h"
#include "player/output/SoundDevice.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/FFHelpers.h"
#include "ffruntime/FFLoad.h"
#include "ffruntime/SoundTouchBinding.h"
#include "ffruntime/SwResampleBinding.h"
#include "player/decode/FilterGraphs.h"
#include "player/queues/FrameQueue.h"
#include "player/clock/PlaybackClock.h"
#include "player/base/PlaybackContext.h"
#include "player/base/SharedAccess.h"
#include "rtl/Format.h"

namespace {

constexpr int kMinDeviceSamples = 512;
constexpr int kCallbacksPerSecond = 30;
constexpr int kBytesPerSample = 2;  // the device's signed 16-bit samples
// Indexed by the channel count that failed (counts above 7 use 7): the count to try next, 0 for
// none (the next rate is tried).
constexpr int kNextChannelCount[] = {0, 0, 1, 6, 2, 6, 4, 6};
// Rates tried after the wanted one, from the highest listed rate below it downwards; 0 ends it.
constexpr int kFallbackRates[] = {0, 44100, 48000, 96000, 192000};
constexpr int kLastRateIndex = 4;
constexpr int kDriftMeasurements = 20;
constexpr int kMaxCorrectionPercent = 10;
constexpr int kResamplerExtraRoom = 256;
// The device buffers counted between what is decoded and what is heard: the one playing and
// the one just filled.
constexpr double kDeviceBuffersInFlight = 2.0;

// SDL's disk driver writes one device buffer per SDL_DISKAUDIODELAY milliseconds (150 when it is
// not set), whatever the buffer's length; a buffer of that duration makes it play in real time.
constexpr const char* kDiskDriverName = "disk";
// SDL's dummy driver waits a buffer's duration cut to whole milliseconds before it asks for the
// next one (42 ms for 2,048 samples at 48 kHz, 42.7 ms), so that it plays about 1.5% fast; a
// buffer one sample longer than a whole number of milliseconds keeps it in real time.
constexpr const char* kDummyDriverName = "dummy";
constexpr int kDiskDefaultDelayMs = 150;
constexpr int kMaxDeviceSamples = 65535;
constexpr int kDriverNameSize = 256;

int LayoutChannels(int64_t layout) { return std::popcount(static_cast<uint64_t>(layout)); }

// FFmpeg's default layout for a channel count as a channel mask; 0 when it has none.
int64_t DefaultLayout(int channels) {
  if (channels <= 0) return 0;
  AVChannelLayout layout{};
  ff::av_channel_layout_default(&layout, channels);
  const int64_t mask =
      layout.order == AV_CHANNEL_ORDER_NATIVE ? static_cast<int64_t>(layout.u.mask) : 0;
  ff::av_channel_layout_uninit(&layout);
  return mask;
}

// The layout of a mask, or the default order of the channel count when the mask is unknown.
void LayoutFor(AVChannelLayout* layout, int64_t mask, int channels) {
  if (mask && ff::av_channel_layout_from_mask(layout, static_cast<uint64_t>(mask)) == 0) return;
  ff::av_channel_layout_default(layout, channels);
}

void Report(const TPlaybackState* is, const std::string& text) {
  is->Context->ReportError(text, false);
}

// The speed the audio plays at: the playback speed (the external clock's) whichever clock
// leads, so that the sound keeps up with pictures shown at that speed; 1.0 for no speed.
double TempoSpeed(TPlaybackState* is) {
  const double speed = LoadShared(is->ExtClock.Speed);
  return speed > 0 ? speed : 1.0;
}

void FreeResampler(TPlaybackState* is) {
  ff::swr_free(&is->ResampleContext);
  // Without a converter only frames of the device's own format may be played as they are.
  is->AudioSource = is->AudioTarget;
}

bool CreateResampler(TPlaybackState* is, const AVFrame* frame, int64_t layout) {
  const TAudioParams& target = is->AudioTarget;
  const int channels = frame->ch_layout.nb_channels;
  ff::swr_free(&is->ResampleContext);
  AVChannelLayout out{}, in{};
  LayoutFor(&out, target.ChannelLayout, target.Channels);
  LayoutFor(&in, layout, channels);
  int ret = ff::swr_alloc_set_opts2(&is->ResampleContext, &out, target.Fmt, target.Freq, &in,
                                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate,
                                    0, nullptr);
  ff::av_channel_layout_uninit(&out);
  ff::av_channel_layout_uninit(&in);
  if (ret >= 0 && is->ResampleContext) ret = ff::swr_init(is->ResampleContext);
  if (ret < 0 || !is->ResampleContext) {
    Report(is,
           rtl::Format(kAudioResamplerFailed, frame->sample_rate, SampleFormatName(frame->format),
                       channels, target.Freq, SampleFormatName(target.Fmt), target.Channels));
    FreeResampler(is);
    return false;
  }
  is->AudioSource.ChannelLayout = layout;
  is->AudioSource.Channels = channels;
  is->AudioSource.Freq = frame->sample_rate;
  is->AudioSource.Fmt = static_cast<AVSampleFormat>(frame->format);
  return true;
}

// Grows the conversion buffer to size bytes; false (reported) when it cannot.
bool GrowConversionBuffer(TPlaybackState* is, int size) {
  ff::av_fast_malloc(&is->AudioBuffer1, &is->AudioBuffer1Size, static_cast<size_t>(size));
  if (is->AudioBuffer1) return true;
  is->AudioBuffer1Size = 0;
  Report(is, kAudioFastMallocFailed);
  return false;
}

// Points AudioBuffer at the frame in the device format, wanted samples long: its size in bytes,
// or a negative result after a reported failure.
int ConvertToDevice(TPlaybackState* is, AVFrame* frame, int wanted) {
  const int channels = frame->ch_layout.nb_channels;
  const AVSampleFormat format = static_cast<AVSampleFormat>(frame->format);
  const int dataSize =
      ff::av_samples_get_buffer_size(nullptr, channels, frame->nb_samples, format, 1);
  if (dataSize < 0) return -1;
  int64_t layout = FrameChannelLayout(frame);
  if (!layout) layout = DefaultLayout(channels);
  const TAudioParams& source = is->AudioSource;
  if (format != source.Fmt || layout != source.ChannelLayout || frame->sample_rate != source.Freq ||
      (wanted != frame->nb_samples && !is->ResampleContext)) {
    if (!CreateResampler(is, frame, layout)) return -1;
  }
  if (!is->ResampleContext) {
    is->AudioBuffer = frame->data[0];
    return dataSize;
  }
  const TAudioParams& target = is->AudioTarget;
  const int64_t outCount =
      static_cast<int64_t>(wanted) * target.Freq / frame->sample_rate + kResamplerExtraRoom;
  const int outSize = ff::av_samples_get_buffer_size(nullptr, target.Channels,
                                                     static_cast<int>(outCount), target.Fmt, 0);
  if (outSize < 0) {
    is->Context->Log(llError, "%s", kAudioOutputSizeFailed);
    return -1;
  }
  if (wanted != frame->nb_samples &&
      ff::swr_set_compensation(
          is->ResampleContext,
          static_cast<int>((static_cast<int64_t>(wanted) - frame->nb_samples) * target.Freq /
                           frame->sample_rate),
          static_cast<int>(static_cast<int64_t>(wanted) * target.Freq / frame->sample_rate)) < 0) {
    Report(is, kAudioCompensationFailed);
    return -1;
  }
  if (!GrowConversionBuffer(is, outSize)) return AVERROR(ENOMEM);
  const int converted =
      ff::swr_convert(is->ResampleContext, &is->AudioBuffer1, static_cast<int>(outCount),
                      const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  if (converted < 0) {
    Report(is, kAudioConvertFailed);
    return -1;
  }
  if (converted == outCount) {
    is->Context->Log(llWarning, "%s", kAudioBufferTooSmall);
    if (ff::swr_init(is->ResampleContext) < 0) FreeResampler(is);
  }
  is->AudioBuffer = is->AudioBuffer1;
  return converted * target.Channels * ff::av_get_bytes_per_sample(target.Fmt);
}

bool SoundTouchUsable(const TPlaybackState* is, int channels) {
  return is->Context->Settings.UseSoundTouch && FFLoader()->IsLoaded(libSoundTouch) &&
         ff::soundtouch_createInstance && (channels == 1 || channels == 2);
}

// The SoundTouch instance set up for the device format, the speed and the samples' serial
// (samples of another serial, or left from before a stretch at normal speed, are dropped).
// Nil (reported) when it cannot be created.
void* PrepareSoundTouch(TPlaybackState* is, double speed, int serial) {
  const int channels = is->AudioTarget.Channels;
  const int rate = is->AudioTarget.Freq;
  if (!is->SoundTouchHandle) {
    if (!(is->SoundTouchHandle = ff::soundtouch_createInstance())) {
      Report(is, kSoundTouchCreateFailed);
      return nullptr;
    }
    ff::soundtouch_setChannels(is->SoundTouchHandle, channels);
    ff::soundtouch_setSampleRate(is->SoundTouchHandle, rate);
    ff::soundtouch_setTempo(is->SoundTouchHandle, static_cast<float>(speed));
    is->SoundTouchChannels = channels;
    is->SoundTouchRate = rate;
    is->SoundTouchTempo = speed;
  }
  void* handle = is->SoundTouchHandle;
  if (is->SoundTouchChannels != channels)
    ff::soundtouch_setChannels(handle, is->SoundTouchChannels = channels);
  if (is->SoundTouchRate != rate) ff::soundtouch_setSampleRate(handle, is->SoundTouchRate = rate);
  if (is->SoundTouchTempo != speed) {
    is->SoundTouchTempo = speed;
    ff::soundtouch_setTempo(handle, static_cast<float>(speed));
  }
  if (is->SoundTouchSerial != serial) {
    ff::soundtouch_clear(handle);
    is->SoundTouchSerial = serial;
  }
  return handle;
}

// The media time, in seconds, that SoundTouch holds and has not given out yet.
double HeldBackSeconds(const TPlaybackState* is, void* handle, double speed) {
  return (ff::soundtouch_numUnprocessedSamples(handle) +
          ff::soundtouch_numSamples(handle) * speed) /
         is->AudioTarget.Freq;
}

// Changes the tempo of the size bytes in AudioBuffer (device format) by speed: the new size,
// or a negative result (-1 while SoundTouch still fills up). *heldBack is the media time, in
// seconds, that SoundTouch holds and has not given out yet.
int ChangeTempo(TPlaybackState* is, int serial, int size, double speed, double* heldBack) {
  const int frameBytes = is->AudioTarget.Channels * kBytesPerSample;
  const int outSize = static_cast<int>(size / speed) / frameBytes * frameBytes;
  if (!SoundTouchUsable(is, is->AudioTarget.Channels)) {
    // Without SoundTouch the time passes silently at the new speed.
    if (!GrowConversionBuffer(is, outSize)) return AVERROR(ENOMEM);
    std::memset(is->AudioBuffer1, 0, outSize);
    is->AudioBuffer = is->AudioBuffer1;
    return outSize;
  }
  void* handle = PrepareSoundTouch(is, speed, serial);
  if (!handle) return AVERROR(ENOMEM);
  // SoundTouch copies the input, so the conversion buffer may be reused for the output.
  ff::soundtouch_putSamples_i16(handle, reinterpret_cast<const short*>(is->AudioBuffer),
                                size / frameBytes);
  if (!GrowConversionBuffer(is, outSize)) return AVERROR(ENOMEM);
  const unsigned received = ff::soundtouch_receiveSamples_i16(
      handle, reinterpret_cast<short*>(is->AudioBuffer1), outSize / frameBytes);
  *heldBack = HeldBackSeconds(is, handle, speed);
  if (received < 1) return -1;
  is->AudioBuffer = is->AudioBuffer1;
  return static_cast<int>(received) * frameBytes;
}

// SoundTouch holds samples of the serial playing, which would be lost if the sound ended here.
bool TempoHoldsSamples(TPlaybackState* is) {
  return is->SoundTouchHandle && is->SoundTouchSerial != 0 &&
         is->SoundTouchSerial == LoadShared(is->AudioPackets.Serial);
}

// At the end of the sound: gives out, into AudioBuffer, what SoundTouch still holds (its last
// tenth of a second or so), so that the whole sound is heard; the audio clock then stands at the
// end of the last frame. The size in bytes, or -1 when nothing was held.
int FlushTempo(TPlaybackState* is, double* endTime) {
  void* handle = is->SoundTouchHandle;
  const double heldBack = HeldBackSeconds(is, handle, is->SoundTouchTempo);
  is->SoundTouchSerial = 0;  // nothing of this serial is left in it afterwards
  if (!ff::soundtouch_flush) return -1;
  ff::soundtouch_flush(handle);
  const int frameBytes = is->AudioTarget.Channels * kBytesPerSample;
  const int available = static_cast<int>(ff::soundtouch_numSamples(handle));
  if (available < 1 || !GrowConversionBuffer(is, available * frameBytes)) {
    ff::soundtouch_clear(handle);
    return available < 1 ? -1 : AVERROR(ENOMEM);
  }
  const unsigned received = ff::soundtouch_receiveSamples_i16(
      handle, reinterpret_cast<short*>(is->AudioBuffer1), static_cast<unsigned>(available));
  ff::soundtouch_clear(handle);
  if (received < 1) return -1;
  is->AudioBuffer = is->AudioBuffer1;
  if (!std::isnan(is->AudioClockTime)) is->AudioClockTime += heldBack;
  *endTime = is->AudioClockTime;
  return static_cast<int>(received) * frameBytes;
}

// Takes the next chunk into AudioBuffer (silence when there is none); false once the audio
// packet queue has been aborted.
bool FillChunk(TPlaybackState* is) {
  double endTime = NAN;
  const int size = AudioDecodeFrame(is, &endTime);
  if (LoadShared(is->AudioPackets.AbortRequest)) return false;
  if (size < 0) {
    is->AudioBuffer = is->SilenceBuffer;
    const int frameSize = std::max(is->AudioTarget.FrameSize, 1);
    is->AudioBufferSize = kSilenceBufferSize / frameSize * frameSize;
  } else {
    CallAudioHook(is, is->AudioBuffer, size, endTime);
    if (LoadShared(is->ShowMode) != smVideo)
      UpdateSampleDisplay(is, reinterpret_cast<const int16_t*>(is->AudioBuffer), size);
    is->AudioBufferSize = size;
  }
  is->AudioBufferIndex = 0;
  return true;
}

// n bytes of source into the device's stream at the component's volume.
void WriteOutput(const TPlaybackContext& context, uint8_t* stream, const uint8_t* source, int n) {
  const TAudioVolume volume = context.Live->AudioVolume();
  if (context.Live->Mute() || volume == 0)
    std::memset(stream, 0, n);
  else if (volume == kMaxAudioVolume)
    std::memcpy(stream, source, n);
  else
    context.SDL.SDL_MixAudio(stream, source, n, volume);
}

}  // namespace

int AudioDeviceSamples(int rate) {
  return std::max(kMinDeviceSamples, 2 << ff::av_log2(rate / kCallbacksPerSecond));
}

int DriverDeviceSamples(const TSDLFunctionTable& sdl, int rate) {
  char driver[kDriverNameSize] = "";
  // SDL 1.2 closes the audio subsystem with the device and starts it again at the next open,
  // with the driver SDL_AUDIODRIVER names.
  if (!sdl.SDL_AudioDriverName(driver, sizeof(driver))) {
    const char* named = sdl.SDL_getenv("SDL_AUDIODRIVER");
    if (!named) return AudioDeviceSamples(rate);
    std::snprintf(driver, sizeof(driver), "%s", named);
  }
  if (std::strcmp(driver, kDummyDriverName) == 0) {
    const int64_t wholeMs = int64_t(AudioDeviceSamples(rate)) * 1000 / rate;
    return static_cast<int>(std::min<int64_t>(wholeMs * rate / 1000 + 1, kMaxDeviceSamples));
  }
  if (std::strcmp(driver, kDiskDriverName) != 0) return AudioDeviceSamples(rate);
  const char* delay = sdl.SDL_getenv("SDL_DISKAUDIODELAY");
  const int64_t delayMs = delay ? std::atoi(delay) : kDiskDefaultDelayMs;
  return static_cast<int>(
      std::clamp<int64_t>(rate * delayMs / 1000, kMinDeviceSamples, kMaxDeviceSamples));
}

int AudioOpen(TPlaybackState* is, int64_t wantedLayout, int wantedChannels, int wantedRate,
              TAudioParams* target) {
  const TSDLFunctionTable& sdl = is->Context->SDL;
  if (const char* env = sdl.SDL_getenv("SDL_AUDIO_CHANNELS")) {
    wantedChannels = std::atoi(env);
    wantedLayout = DefaultLayout(wantedChannels);
  }
  if (!wantedLayout || LayoutChannels(wantedLayout) != wantedChannels) {
    wantedLayout =
        DefaultLayout(wantedChannels) & ~static_cast<int64_t>(AV_CH_LAYOUT_STEREO_DOWNMIX);
    wantedChannels = LayoutChannels(wantedLayout);
  }
  if (wantedRate <= 0 || wantedChannels == 0) {
    Report(is, kAudioInvalidParameters);
    return -1;
  }
  int rateIndex = kLastRateIndex;
  while (rateIndex > 0 && kFallbackRates[rateIndex] >= wantedRate) rateIndex--;

  SDL_AudioSpec wanted{};
  wanted.freq = wantedRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = static_cast<uint8_t>(wantedChannels);
  wanted.silence = 0;
  wanted.samples = static_cast<uint16_t>(DriverDeviceSamples(sdl, wantedRate));
  wanted.callback = AudioCallback;
  wanted.userdata = is;
  int64_t layout = wantedLayout;
  SDL_AudioSpec obtained{};
  while (SoundDeviceOpen(sdl, wanted, &obtained) < 0) {
    is->Context->Log(llWarning, kAudioOpenAttemptFailed, wanted.channels, wanted.freq,
                     sdl.SDL_GetError());
    int channels = kNextChannelCount[std::min<int>(wanted.channels, 7)];
    if (!channels) {
      wanted.freq = kFallbackRates[rateIndex--];
      channels = wantedChannels;
      if (!wanted.freq) {
        Report(is, kAudioNoMoreCombinations);
        return -1;
      }
    }
    wanted.channels = static_cast<uint8_t>(channels);
    layout = DefaultLayout(channels);
  }
  if (obtained.format != AUDIO_S16SYS) {
    Report(is, rtl::Format(kAudioFormatRefused, obtained.format));
    SoundDeviceClose(sdl);
    return -1;
  }
  if (obtained.channels != wanted.channels) {
    if (!(layout = DefaultLayout(obtained.channels))) {
      Report(is, rtl::Format(kAudioChannelsRefused, obtained.channels));
      SoundDeviceClose(sdl);
      return -1;
    }
  }
  target->Fmt = AV_SAMPLE_FMT_S16;
  target->Freq = obtained.freq;
  target->ChannelLayout = layout;
  target->Channels = obtained.channels;
  target->FrameSize =
      ff::av_samples_get_buffer_size(nullptr, target->Channels, 1, AV_SAMPLE_FMT_S16, 1);
  target->BytesPerSec =
      ff::av_samples_get_buffer_size(nullptr, target->Channels, target->Freq, AV_SAMPLE_FMT_S16, 1);
  if (target->FrameSize <= 0 || target->BytesPerSec <= 0) {
    Report(is, kAudioSizesFailed);
    SoundDeviceClose(sdl);
    return -1;
  }
  return static_cast<int>(obtained.size);
}

void AudioStart(TPlaybackState* is) {
  StoreShared(is->AudioStarted, 1);
  is->Context->SDL.SDL_PauseAudio(0);
}

void AudioOutputRelease(TPlaybackState* is) {
  StoreShared(is->AudioStarted, 0);
  ff::swr_free(&is->ResampleContext);
  ff::av_freep(&is->AudioBuffer1);
  is->AudioBuffer1Size = 0;
  is->AudioBuffer = nullptr;
  is->AudioBufferSize = 0;
  is->AudioBufferIndex = 0;
  if (is->SoundTouchHandle) {
    if (ff::soundtouch_destroyInstance) ff::soundtouch_destroyInstance(is->SoundTouchHandle);
    is->SoundTouchHandle = nullptr;
  }
  is->SoundTouchSerial = 0;
}

void AudioCallback(void* opaque, uint8_t* stream, int length) {
  auto* is = static_cast<TPlaybackState*>(opaque);
  if (!LoadShared(is->AudioStarted)) return;  // SDL filled the stream with silence
  const int64_t callbackTime = ff::av_gettime_relative();
  StoreShared(is->AudioCallbackTime, callbackTime);
  while (length > 0) {
    if (is->AudioBufferIndex >= static_cast<int>(is->AudioBufferSize) && !FillChunk(is))
      return;  // closing: the rest of the stream keeps its silence
    const int n = std::min(static_cast<int>(is->AudioBufferSize) - is->AudioBufferIndex, length);
    WriteOutput(*is->Context, stream, is->AudioBuffer + is->AudioBufferIndex, n);
    is->AudioBufferIndex += n;
    length -= n;
    stream += n;
  }
  const int unwritten = static_cast<int>(is->AudioBufferSize) - is->AudioBufferIndex;
  StoreShared(is->AudioWriteBufSize, unwritten);
  if (std::isnan(is->AudioClockTime)) return;
  // What is heard now is the media time decoded minus what the device still holds, which
  // plays at the tempo's speed.
  const double speed = TempoSpeed(is);
  const double buffered =
      (kDeviceBuffersInFlight * is->AudioHwBufSize + unwritten) / is->AudioTarget.BytesPerSec;
  StoreShared(is->AudClock.Speed, speed);
  ClockSetAt(&is->AudClock, is->AudioClockTime - buffered * speed, is->AudioClockSerial,
             callbackTime / kMicroseconds);
  ClockSyncToSlave(&is->ExtClock, &is->AudClock);
}

int AudioDecodeFrame(TPlaybackState* is, double* endTime) {
  *endTime = NAN;
  if (LoadShared(is->Paused) || LoadShared(is->AudioPackets.AbortRequest)) return -1;
  TQueuedFrame* af;
  do {
    // With samples in the tempo changer the wait also ends when the decoder has drained.
    const bool held = TempoHoldsSamples(is);
    af = FrameQueuePeekReadableUnlessDrained(&is->SampleQueue,
                                             held ? &is->AudioDecoder.Finished : nullptr);
    if (!af) {
      const bool drained = held && !LoadShared(is->AudioPackets.AbortRequest);
      return drained ? FlushTempo(is, endTime) : -1;
    }
    FrameQueueNext(&is->SampleQueue);
  } while (af->Serial != LoadShared(is->AudioPackets.Serial));
  AVFrame* frame = af->Frame;
  const int wanted = SynchronizeAudio(is, frame->nb_samples);
  const double speed = TempoSpeed(is);
  // At another speed the tempo change sets the length; the drift correction stays out.
  int size = ConvertToDevice(is, frame, speed == 1.0 ? wanted : frame->nb_samples);
  if (size < 0) return size;
  double heldBack = 0.0;
  if (speed != 1.0) {
    if ((size = ChangeTempo(is, af->Serial, size, speed, &heldBack)) < 0) return size;
  } else {
    is->SoundTouchSerial = 0;  // whatever SoundTouch still holds is stale from now on
  }
  is->AudioClockTime =
      std::isnan(af->Pts)
          ? NAN
          : af->Pts + static_cast<double>(frame->nb_samples) / frame->sample_rate - heldBack;
  *endTime = is->AudioClockTime;
  is->AudioClockSerial = af->Serial;
  StoreShared(is->AudioClockState, acValid);
  return size;
}

int SynchronizeAudio(TPlaybackState* is, int sampleCount) {
  const TSyncClock master = MasterSyncType(is);
  if (master == scAudio) return sampleCount;
  const double diff = ClockGet(&is->AudClock) - MasterClock(is);
  const double speed = LoadShared(is->ExtClock.Speed);
  if (master == scExternal && speed != 1.0 && speed > 0)
    return static_cast<int>(std::nearbyint(sampleCount / speed));
  if (std::isnan(diff) || std::fabs(diff) >= kNoSyncThreshold) {
    is->AudioDiffAvgCount = 0;
    is->AudioDiffCum = 0;
    return sampleCount;
  }
  is->AudioDiffCum = diff + is->AudioDiffAvgCoef * is->AudioDiffCum;
  if (is->AudioDiffAvgCount < kDriftMeasurements) {
    is->AudioDiffAvgCount++;
    return sampleCount;
  }
  const double average = is->AudioDiffCum * (1.0 - is->AudioDiffAvgCoef);
  if (std::fabs(average) < is->AudioDiffThreshold) return sampleCount;
  const int wanted = sampleCount + static_cast<int>(diff * is->AudioSource.Freq);
  return std::clamp(wanted, sampleCount * (100 - kMaxCorrectionPercent) / 100,
                    sampleCount * (100 + kMaxCorrectionPercent) / 100);
}

void UpdateSampleDisplay(TPlaybackState* is, const int16_t* samples, int size) {
  int count = size / kBytesPerSample;
  int index = is->SampleArrayIndex;
  while (count > 0) {
    const int n = std::min(count, kSampleArraySize - index);
    // Whole stores: the visualisation reads the ring while it is written.
    for (int i = 0; i < n; i++) StoreShared(is->SampleArray[index + i], samples[i]);
    samples += n;
    count -= n;
    index += n;
    if (index >= kSampleArraySize) index = 0;
  }
  StoreShared(is->SampleArrayIndex, index);
}

void CallAudioHook(TPlaybackState* is, uint8_t* buffer, int size, double endTime) {
  if (IPlaybackEvents* events = is->Context->Events)
    events->RunAudioHook(PositionMicroseconds(is, endTime), buffer, size, is->AudioTarget.Freq,
                         is->AudioTarget.Channels);
}
