// Audio output: the SDL audio device and what feeds it. The read thread opens the device when the
// audio stream component opens (AudioOpen: the device format is negotiated through a fixed
// fall-back of channel counts and rates) and releases the output's buffers when it closes it.
// SDL's audio thread then calls AudioCallback whenever the device needs data; the callback takes
// the next chunk from the audio decode step (frames of the sample queue, converted to the device
// format, corrected in length for synchronisation, and tempo-changed by SoundTouch when the
// playback speed is not 1.0), hands it to the audio hook, keeps the sample ring of the
// visualisation, applies volume and mute, and sets the audio clock to what is being heard.
//
// Everything but AudioOpen and AudioOutputRelease runs on SDL's audio thread, the only writer of
// the state's audio output fields (see TPlaybackState); the decode step blocks in the sample
// queue while no frame is ready, and closing the stream ends that wait by aborting the audio
// packet queue and signalling the sample queue before it closes the device.
#pragma once

#include <cstdint>

#include "player/base/PlaybackData.h"
#include "player/base/SDLFunctionTable.h"

// Texts of the audio output.
inline constexpr const char* kAudioInvalidParameters = "Invalid sample rate or channel count!";
inline constexpr const char* kAudioOpenAttemptFailed = "SDL_OpenAudio (%d channels, %d Hz): %s";
inline constexpr const char* kAudioNoMoreCombinations =
    "No more combinations to try, audio open failed";
inline constexpr const char* kAudioFormatRefused = "SDL advised audio format %d is not supported!";
inline constexpr const char* kAudioChannelsRefused =
    "SDL advised channel count %d is not supported!";
inline constexpr const char* kAudioSizesFailed = "av_samples_get_buffer_size failed";
inline constexpr const char* kAudioResamplerFailed =
    "Cannot create sample rate converter for conversion of %d Hz %s %d channels to %d Hz %s %d "
    "channels!";
inline constexpr const char* kAudioOutputSizeFailed = "av_samples_get_buffer_size() failed";
inline constexpr const char* kAudioCompensationFailed = "swr_set_compensation() failed";
inline constexpr const char* kAudioFastMallocFailed = "av_fast_malloc() failed";
inline constexpr const char* kAudioConvertFailed = "swr_convert() failed";
inline constexpr const char* kAudioBufferTooSmall = "audio buffer is probably too small";
inline constexpr const char* kSoundTouchCreateFailed = "soundtouch_createInstance() failed";

// The device's sample frames per callback for a rate: the power of two above rate / 30, at least
// 512 (2,048 for 44,100 Hz).
int AudioDeviceSamples(int rate);
// The device buffer asked of the driver SDL runs: AudioDeviceSamples, or for SDL's disk and dummy
// drivers the length that makes them play in real time.
int DriverDeviceSamples(const TSDLFunctionTable& sdl, int rate);

// Opens SDL's audio device for the wanted layout (FFmpeg channel mask, 0 when unknown), channel
// count and rate (SDL_AUDIO_CHANNELS overrides the count), falling back through fewer channels
// and lower rates; the device stays paused. Fills *target with the device format and answers
// the device buffer's size in bytes, or -1 after reporting why (the device is then closed).
// Read thread.
int AudioOpen(TPlaybackState* is, int64_t wantedLayout, int wantedChannels, int wantedRate,
              TAudioParams* target);

// Unpauses the device once the read thread has written the audio set-up (device buffer size,
// AudioSource, drift settings): the callback sees those writes from its first chunk on.
void AudioStart(TPlaybackState* is);

// Frees the resampler, the conversion buffer and the SoundTouch instance. Read thread, after the
// device has been closed.
void AudioOutputRelease(TPlaybackState* is);

// SDL's audio callback; opaque is the state.
void AudioCallback(void* opaque, uint8_t* stream, int length);

// Prepares the next chunk in AudioBuffer: its size in bytes, or -1 (nothing to play: paused,
// aborted, or a failure reported), -12 (out of memory). *endTime is the media time (seconds) at
// the end of the chunk, NaN when unknown. Audio callback.
int AudioDecodeFrame(TPlaybackState* is, double* endTime);

// The number of samples the next frame of sampleCount samples should play as, so that the audio
// follows a master clock other than its own. Audio callback.
int SynchronizeAudio(TPlaybackState* is, int sampleCount);

// Copies size bytes of 16-bit samples into the visualisation's ring. Audio callback.
void UpdateSampleDisplay(TPlaybackState* is, const int16_t* samples, int size);

// Hands a chunk to the component's audio hook (IPlaybackEvents::RunAudioHook), on SDL's audio
// thread; the hook may change the samples. endTime in seconds, NaN when unknown.
void CallAudioHook(TPlaybackState* is, uint8_t* buffer, int size, double endTime);
