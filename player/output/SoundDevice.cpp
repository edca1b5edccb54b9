// The sound device kept open between files; see SoundDevice.h.
#include "player/output/SoundDevice.h"

#include <string>

#include "rtl/SyncObjs.h"

namespace {

using TDeviceCallback = void (*)(void* userData, uint8_t* stream, int length);

// The process's device. FDeviceLock guards what the open device was asked for and what SDL gave
// (the read threads and the owners' threads take it, never SDL's audio thread); FListenerLock
// guards the listener, which SDL's audio thread calls under it, and is taken inside FDeviceLock.
class TSoundDevice {
 public:
  int Open(const TSDLFunctionTable& sdl, const SDL_AudioSpec& wanted, SDL_AudioSpec* obtained);
  void Release(const TSDLFunctionTable& sdl, void* userData);
  void Close(const TSDLFunctionTable& sdl, bool onlyUnused);
  void QuitSDL(const TSDLFunctionTable& sdl);
  // SDL's audio thread: hands the stream to the listener, if any (SDL filled it with silence).
  void Feed(uint8_t* stream, int length);

 private:
  void SetListener(TDeviceCallback callback, void* userData);
  bool Listened();
  void* ListenerData();
  // Whether the device is still the one opened here: an SDL_Quit or SDL_CloseAudio elsewhere
  // (a failure path, a test) closed it behind this unit.
  bool StillOpen(const TSDLFunctionTable& sdl) KVX_REQUIRES(FDeviceLock);
  void CloseLocked(const TSDLFunctionTable& sdl) KVX_REQUIRES(FDeviceLock);

  rtl::TLock FDeviceLock;
  bool FOpen KVX_GUARDED_BY(FDeviceLock) = false;
  SDL_AudioSpec FWanted KVX_GUARDED_BY(FDeviceLock){};
  SDL_AudioSpec FObtained KVX_GUARDED_BY(FDeviceLock){};
  std::string FDriver KVX_GUARDED_BY(FDeviceLock);  // SDL_AUDIODRIVER at the open

  rtl::TLock FListenerLock;
  TDeviceCallback FCallback KVX_GUARDED_BY(FListenerLock) = nullptr;
  void* FUserData KVX_GUARDED_BY(FListenerLock) = nullptr;
};

TSoundDevice& Device() {
  static TSoundDevice device;
  return device;
}

void DeviceCallback(void*, uint8_t* stream, int length) { Device().Feed(stream, length); }

std::string DriverNamed(const TSDLFunctionTable& sdl) {
  const char* driver = sdl.SDL_getenv("SDL_AUDIODRIVER");
  return driver ? driver : "";
}

bool SameRequest(const SDL_AudioSpec& a, const SDL_AudioSpec& b) {
  return a.freq == b.freq && a.format == b.format && a.channels == b.channels &&
         a.samples == b.samples;
}

void TSoundDevice::Feed(uint8_t* stream, int length) {
  rtl::TLockGuard lock(FListenerLock);
  if (FCallback) FCallback(FUserData, stream, length);
}

void TSoundDevice::SetListener(TDeviceCallback callback, void* userData) {
  rtl::TLockGuard lock(FListenerLock);
  FCallback = callback;
  FUserData = userData;
}

bool TSoundDevice::Listened() {
  rtl::TLockGuard lock(FListenerLock);
  return FCallback != nullptr;
}

void* TSoundDevice::ListenerData() {
  rtl::TLockGuard lock(FListenerLock);
  return FUserData;
}

bool TSoundDevice::StillOpen(const TSDLFunctionTable& sdl) {
  return FOpen && sdl.SDL_GetAudioStatus() != SDL_AUDIO_STOPPED;
}

void TSoundDevice::CloseLocked(const TSDLFunctionTable& sdl) {
  SetListener(nullptr, nullptr);
  if (StillOpen(sdl)) sdl.SDL_CloseAudio();
  FOpen = false;
}

int TSoundDevice::Open(const TSDLFunctionTable& sdl, const SDL_AudioSpec& wanted,
                       SDL_AudioSpec* obtained) {
  rtl::TLockGuard lock(FDeviceLock);
  const std::string driver = DriverNamed(sdl);
  if (StillOpen(sdl) && !Listened() && SameRequest(FWanted, wanted) && FDriver == driver) {
    *obtained = FObtained;
    SetListener(wanted.callback, wanted.userdata);
    return 0;
  }
  SDL_AudioSpec request = wanted;
  request.callback = DeviceCallback;
  request.userdata = nullptr;
  // Another playback of the process plays on it: SDL refuses the open with its own message.
  if (StillOpen(sdl) && Listened()) return sdl.SDL_OpenAudio(&request, obtained);
  CloseLocked(sdl);
  SetListener(wanted.callback, wanted.userdata);
  if (sdl.SDL_OpenAudio(&request, obtained) < 0) {
    SetListener(nullptr, nullptr);
    return -1;
  }
  FOpen = true;
  FWanted = wanted;
  FObtained = *obtained;
  FDriver = driver;
  return 0;
}

void TSoundDevice::Release(const TSDLFunctionTable& sdl, void* userData) {
  rtl::TLockGuard lock(FDeviceLock);
  if (ListenerData() != userData) return;
  SetListener(nullptr, nullptr);
  if (StillOpen(sdl)) sdl.SDL_PauseAudio(1);
}

void TSoundDevice::Close(const TSDLFunctionTable& sdl, bool onlyUnused) {
  rtl::TLockGuard lock(FDeviceLock);
  if (!onlyUnused || !Listened()) CloseLocked(sdl);
}

void TSoundDevice::QuitSDL(const TSDLFunctionTable& sdl) {
  rtl::TLockGuard lock(FDeviceLock);
  if (StillOpen(sdl) && !Listened()) {
    sdl.SDL_QuitSubSystem(SDL_INIT_EVERYTHING & ~uint32_t(SDL_INIT_AUDIO));
    return;
  }
  SetListener(nullptr, nullptr);
  FOpen = false;
  sdl.SDL_Quit();
}

}  // namespace

int SoundDeviceOpen(const TSDLFunctionTable& sdl, const SDL_AudioSpec& wanted,
                    SDL_AudioSpec* obtained) {
  return Device().Open(sdl, wanted, obtained);
}

void SoundDeviceRelease(const TSDLFunctionTable& sdl, void* userData) {
  Device().Release(sdl, userData);
}

void SoundDeviceClose(const TSDLFunctionTable& sdl) { Device().Close(sdl, false); }

void SoundDeviceCloseUnused(const TSDLFunctionTable& sdl) { Device().Close(sdl, true); }

void QuitSDLKeepingSound(const TSDLFunctionTable& sdl) { Device().QuitSDL(sdl); }
