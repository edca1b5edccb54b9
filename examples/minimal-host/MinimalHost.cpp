// minimal-host: the smallest complete host of the FFKinovex plug-in, built from the kinovex-dev
// package alone (make; the Makefile asks pkg-config for everything). It makes an X11 window,
// loads the installed plug-in, plays a movie for a second, seeks, stands exactly on a picture,
// saves that picture as a BMP file, stops and unloads the plug-in again.
//
//   minimal-host MOVIE SNAPSHOT.bmp [SECONDS]    (SECONDS: where to seek, default 2)
//
// Everything runs on the process's initial thread, the main thread the plug-in expects: the
// host's calls, and the plug-in's notifications, which the loop below runs through
// rtl::CheckSynchronize. Exit code 0 when the snapshot was written, 1 otherwise.
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "contract/HostInterfaces.h"
#include "engine/FrameReview.h"
#include "engine/MultimediaEngine.h"
#include "plugin/PluginInterfaces.h"
#include "rtl/Bitmap.h"
#include "rtl/Exception.h"
#include "rtl/Forms.h"
#include "rtl/Thread.h"

#ifndef KVX_PLUGIN_DIR
#error "KVX_PLUGIN_DIR (pkg-config --variable=plugindir kinovex) names the plug-in folder"
#endif

namespace {

constexpr uint16_t kPluginKey = 3105;
constexpr int32_t kShownLogLevel = 3;  // failures (2) and warnings (3); traces (4) are dropped

// The host's logger: the plug-in's failure reasons arrive here, at level 2.
class TStderrLogger : public rtl::TInterfacedImpl<ILogger> {
 public:
  void Log(const std::string& message, int32_t level) override {
    if (level <= kShownLogLevel) std::fprintf(stderr, "plug-in [%d]: %s\n", level, message.c_str());
  }
};

// The root interface handed to Initialize. One counted object answers the host application,
// its service registry and its settings pages (this host shows no pages, it only accepts them).
class TMinimalHost final : public rtl::TInterfacedObject,
                           public IHostApplication,
                           public IServiceRegistry,
                           public ISettingsPages {
 public:
  rtl::HRESULT QueryInterface(const rtl::TGUID& iid, void** obj) override {
    return TInterfacedObject::QueryInterface(iid, obj);
  }
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }

  // IHostApplication: no event dispatcher (the plug-in then listens to nothing).
  void GetEventDispatcher(rtl::IPtr<IEventDispatcher>& dispatcher) override {
    dispatcher = nullptr;
  }
  const TFormatSettings& GetFormatSettings() override { return FFormat; }

  // IServiceRegistry: holds each instance counted until it is unregistered. The lock guards
  // FServices: a service may be looked up from another thread.
  void RegisterService(const rtl::TGUID& iid, rtl::IInterface* instance,
                       const std::string& name) override {
    if (!instance) throw rtl::Exception("RegisterService: no instance for \"" + name + "\"");
    std::lock_guard<std::mutex> guard(FLock);
    FServices.push_back({iid, name, rtl::IPtr<rtl::IInterface>(instance)});
  }
  void UnregisterService(const rtl::TGUID& iid, const std::string& name) override {
    rtl::IPtr<rtl::IInterface> removed;  // released after the lock: the release may call back
    std::lock_guard<std::mutex> guard(FLock);
    for (auto it = FServices.begin(); it != FServices.end(); ++it)
      if (it->IID == iid && it->Name == name) {
        removed = std::move(it->Instance);
        FServices.erase(it);
        break;
      }
  }
  void GetService(const rtl::TGUID& iid, void** instance) override { Find(iid, nullptr, instance); }
  void GetService(const rtl::TGUID& iid, const std::string& name, void** instance) override {
    Find(iid, name.empty() ? nullptr : &name, instance);
  }
  // Drops every registration (the host's own logger) before the host goes.
  void Clear() {
    std::vector<TService> removed;
    std::lock_guard<std::mutex> guard(FLock);
    removed.swap(FServices);
  }

  // ISettingsPages: the page stays the plug-in's; it is never touched after RemovePage.
  void AddPage(const std::string&, rtl::TForm*) override {}
  void RemovePage(rtl::TForm*) override {}

 protected:
  rtl::HRESULT GetInterface(const rtl::TGUID& iid, void** obj) override {
    return rtl::LookupInterface(
        iid, obj,
        {KVX_INTERFACE_ENTRY(IHostApplication), KVX_INTERFACE_ENTRY(IServiceRegistry),
         KVX_INTERFACE_ENTRY(ISettingsPages)});
  }

 private:
  struct TService {
    rtl::TGUID IID;
    std::string Name;
    rtl::IPtr<rtl::IInterface> Instance;
  };
  void Find(const rtl::TGUID& iid, const std::string* name, void** instance) {
    *instance = nullptr;
    rtl::IPtr<rtl::IInterface> found;
    {
      std::lock_guard<std::mutex> guard(FLock);
      for (const TService& service : FServices)
        if (service.IID == iid && (!name || service.Name == *name)) found = service.Instance;
    }
    if (found && found->QueryInterface(iid, instance) != rtl::S_OK) *instance = nullptr;
  }

  TFormatSettings FFormat;
  std::mutex FLock;
  std::vector<TService> FServices;
};

// The video window: a window control whose handle is a top-level X11 window of the host's. The
// host owns it (and its input); the plug-in draws into it and follows its size.
class TVideoWindow : public rtl::TWinControl {
 public:
  TVideoWindow(Display* display, int width, int height) : TWinControl("Video"), FDisplay(display) {
    Width = width;
    Height = height;
  }
  ~TVideoWindow() override {
    if (HandleAllocated()) XDestroyWindow(FDisplay, static_cast<Window>(Handle()));
  }
  // Handles the window's pending events: its size is the only one this host cares for.
  void Pump() {
    while (XPending(FDisplay) > 0) {
      XEvent event;
      XNextEvent(FDisplay, &event);
      if (event.type == ConfigureNotify) {
        Width = event.xconfigure.width;
        Height = event.xconfigure.height;
      }
    }
  }

 protected:
  uintptr_t CreateHandle() override {
    const int screen = DefaultScreen(FDisplay);
    const Window window =
        XCreateSimpleWindow(FDisplay, RootWindow(FDisplay, screen), 0, 0,
                            static_cast<unsigned>(Width), static_cast<unsigned>(Height), 0,
                            BlackPixel(FDisplay, screen), BlackPixel(FDisplay, screen));
    XSelectInput(FDisplay, window, StructureNotifyMask);
    XStoreName(FDisplay, window, "minimal-host");
    XMapWindow(FDisplay, window);
    XEvent event;  // the first picture must find the window on the screen
    do XWindowEvent(FDisplay, window, StructureNotifyMask, &event);
    while (event.type != MapNotify);
    return window;
  }

 private:
  Display* FDisplay;
};

// The host's loop for a while: the plug-in's main-thread work, then the window's events.
void Service(TVideoWindow& window, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    rtl::CheckSynchronize(10);
    window.Pump();
  }
}

// Plays the movie, seeks, and saves the picture at the target; answers the exit code.
int PlayAndSnapshot(IMultimediaEngine& engine, TVideoWindow& window, const std::string& movie,
                    const std::string& snapshot, double seconds) {
  engine.SetWindow(&window);
  engine.Create();
  const rtl::HRESULT loaded = engine.LoadMovie(movie);  // opens paused
  if (loaded != rtl::S_OK) {  // frame review tells why; the logger has heard it at level 2
    std::string reason = loaded == kMovieFileMissing ? "no such file" : "";
    if (rtl::IPtr<IFrameReview> review = rtl::Query<IFrameReview>(&engine);
        review && reason.empty())
      review->GetLastErrorText(reason);
    std::fprintf(stderr, "minimal-host: cannot play %s (0x%08X): %s\n", movie.c_str(),
                 static_cast<unsigned>(loaded), reason.c_str());
    return 1;
  }
  engine.Play();
  Service(window, 1.0);
  const auto target = static_cast<int64_t>(seconds * 1e6);
  engine.SetStartPosition(target);  // a seek while playing
  Service(window, 1.0);
  engine.Pause();
  std::printf("position=%lld\n", static_cast<long long>(engine.GetPosition()));

  // Frame review, when the engine has it, stands exactly on the picture holding the target.
  rtl::TBitmap* bitmap = nullptr;  // the engine's, valid until its next snapshot
  if (rtl::IPtr<IFrameReview> review = rtl::Query<IFrameReview>(&engine)) {
    int64_t exact = -1;
    review->SeekExact(target);
    review->GetExactSnapshot(bitmap, exact);
    std::printf("picture=%lld exact=%lld\n", static_cast<long long>(review->GetPictureNumber()),
                static_cast<long long>(exact));
  } else {
    engine.GetSnapshot(bitmap);
  }
  if (!bitmap || bitmap->Width() == 0) {
    std::fprintf(stderr, "minimal-host: no picture to save\n");
    return 1;
  }
  bitmap->SaveToFile(snapshot);
  std::printf("snapshot=%s size=%dx%d\n", snapshot.c_str(), bitmap->Width(), bitmap->Height());
  engine.Stop();
  engine.Shutdown();  // while the window still exists
  return 0;
}

// Loads the plug-in, runs the movie through its engine and takes the plug-in down again.
int Run(Display* display, const std::string& movie, const std::string& snapshot, double seconds) {
  const std::string path = std::string(KVX_PLUGIN_DIR) + "/FFKinovex.so";
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "minimal-host: %s\n", dlerror());
    return 1;
  }
  auto getPluginKey = reinterpret_cast<uint16_t (*)()>(dlsym(module, "getPluginKey"));
  auto initialize =
      reinterpret_cast<TCustomPlugin* (*)(IHostApplication*)>(dlsym(module, "Initialize"));
  int exitCode = 1;
  if (!getPluginKey || !initialize || getPluginKey() != kPluginKey) {
    std::fprintf(stderr, "minimal-host: %s is no FFKinovex plug-in\n", path.c_str());
  } else {
    TVideoWindow window(display, 640, 360);
    rtl::IPtr<TMinimalHost> host(new TMinimalHost);
    host->RegisterService(ILogger::IID, static_cast<ILogger*>(new TStderrLogger), "minimal-host");
    TCustomPlugin* plugin = nullptr;
    try {
      plugin = initialize(host.get());  // registers the engine "FFKinovex"
      rtl::IPtr<IMultimediaEngine> engine =
          GetRegisteredService<IMultimediaEngine>(host.get(), kMultimediaEngineName);
      if (engine) exitCode = PlayAndSnapshot(*engine, window, movie, snapshot, seconds);
    } catch (const std::exception& e) {  // rtl::Exception from the plug-in or the run-time
      std::fprintf(stderr, "minimal-host: %s\n", e.what());
    }
    if (plugin) {
      plugin->Stop();  // unregisters the engine; the last reference frees it
      delete plugin;
    }
    host->Clear();
  }
  dlclose(module);  // only once no object, exception or text of the module is left
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: minimal-host MOVIE SNAPSHOT.bmp [SECONDS]\n");
    return 2;
  }
  XInitThreads();
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "minimal-host: no X display (set DISPLAY)\n");
    return 1;
  }
  const int exitCode = Run(display, argv[1], argv[2], argc == 4 ? std::atof(argv[3]) : 2.0);
  XCloseDisplay(display);
  return exitCode;
}
