// The sound device kept open between files; see SoundDevice.h.
#include "player/output/SoundDevice.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

// What the open device was asked for and what SDL gave. Guarded by DeviceLock(), taken by the
// read threads and the owner's threads; never by SDL's audio thread.
struct TKeptDevice {
  bool Open = false;
  SDL_AudioSpec Wanted{};
  SDL_AudioSpec Obtained{};
  std::string Driver;  // SDL_AUDIODRIVER at the open
};

// The listener SDL's audio thread calls. Guarded by ListenerLock(), which the audio thread holds
// while it calls the listener; taken briefly by the writers, under DeviceLock().
using TDeviceCallback = void (*)(void* userData, uint8_t* stream, int length);
struct TListener {
  TDeviceCallback Callback = nullptr;
  void* UserData = nullptr;
};

std::mutex& DeviceLock() {
  static std::mutex lock;
  return lock;
}
std::mutex& ListenerLock() {
  static std::mutex lock;
  return lock;
}
TKeptDevice& Kept() {
  static TKeptDevice device;
  return device;
}
TListener& Listener() {
  static TListener listener;
  return listener;
}

// SDL's audio callback for every open: hands the stream to the listener, if any (SDL filled it
// with silence).
void DeviceCallback(void*, uint8_t* stream, int length) {
  std::lock_guard<std::mutex> lock(ListenerLock());
  const TListener& listener = Listener();
  if (listener.Callback) listener.Callback(listener.UserData, stream, length);
}

void SetListener(TDeviceCallback callback, void* userData) {
  std::lock_guard<std::mutex> lock(ListenerLock());
  Listener() = TListener{callback, userData};
}

std::string DriverNamed(const TSDLFunctionTable& sdl) {
  const char* driver = sdl.SDL_getenv("SDL_AUDIODRIVER");
  return driver ? driver : "";
}

bool SameRequest(const SDL_AudioSpec& a, const SDL_AudioSpec& b) {
  return a.freq == b.freq && a.format == b.format && a.channels == b.channels && a.samples == b.samples;
}

// Whether the device is still the one opened here: an SDL_Quit or SDL_CloseAudio elsewhere
// (another player of the process, a failure path) closed it behind this unit.
bool StillOpen(const TSDLFunctionTable& sdl) {
  return Kept().Open && sdl.SDL_GetAudioStatus() != SDL_AUDIO_STOPPED;
}

void CloseLocked(const TSDLFunctionTable& sdl) {
  SetListener(nullptr, nullptr);
  if (StillOpen(sdl)) sdl.SDL_CloseAudio();
  Kept().Open = false;
}

}  // namespace

int SoundDeviceOpen(const TSDLFunctionTable& sdl, const SDL_AudioSpec& wanted, SDL_AudioSpec* obtained) {
  std::lock_guard<std::mutex> lock(DeviceLock());
  TKeptDevice& kept = Kept();
  const std::string driver = DriverNamed(sdl);
  if (StillOpen(sdl) && Listener().Callback == nullptr && SameRequest(kept.Wanted, wanted) &&
      kept.Driver == driver) {
    *obtained = kept.Obtained;
    SetListener(wanted.callback, wanted.userdata);
    return 0;
  }
  SDL_AudioSpec request = wanted;
  request.callback = DeviceCallback;
  request.userdata = nullptr;
  // Another playback of the process plays on it: SDL refuses the open with its own message.
  if (StillOpen(sdl) && Listener().Callback != nullptr) return sdl.SDL_OpenAudio(&request, obtained);
  CloseLocked(sdl);
  SetListener(wanted.callback, wanted.userdata);
  if (sdl.SDL_OpenAudio(&request, obtained) < 0) {
    SetListener(nullptr, nullptr);
    return -1;
  }
  kept.Open = true;
  kept.Wanted = wanted;
  kept.Obtained = *obtained;
  kept.Driver = driver;
  return 0;
}

void SoundDeviceRelease(const TSDLFunctionTable& sdl, void* userData) {
  std::lock_guard<std::mutex> lock(DeviceLock());
  if (Listener().UserData != userData) return;
  SetListener(nullptr, nullptr);
  if (StillOpen(sdl)) sdl.SDL_PauseAudio(1);
}

void SoundDeviceClose(const TSDLFunctionTable& sdl) {
  std::lock_guard<std::mutex> lock(DeviceLock());
  CloseLocked(sdl);
}

void SoundDeviceCloseUnused(const TSDLFunctionTable& sdl) {
  std::lock_guard<std::mutex> lock(DeviceLock());
  if (Listener().Callback == nullptr) CloseLocked(sdl);
}

void QuitSDLKeepingSound(const TSDLFunctionTable& sdl) {
  std::lock_guard<std::mutex> lock(DeviceLock());
  if (StillOpen(sdl) && Listener().Callback == nullptr) {
    sdl.SDL_QuitSubSystem(SDL_INIT_EVERYTHING & ~uint32_t(SDL_INIT_AUDIO));
    return;
  }
  SetListener(nullptr, nullptr);
  Kept().Open = false;
  sdl.SDL_Quit();
}
