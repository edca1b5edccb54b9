// The end-to-end tests' support: see HostRun.h.
#include "tests/e2e/HostRun.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sstream>
#include <thread>

#include "ffruntime/FFLoad.h"
#include "ffruntime/SDLLoader.h"
#include "rtl/Retry.h"

namespace e2e {

// Made at the first call and kept until the test process ends. Every test in the process shares
// it, so two tests that pick the same file name meet the same file.
kvxtest::TScratchFolder& Scratch() {
  static kvxtest::TScratchFolder folder("e2e");
  return folder;
}

// A clip is made once and then found by its name alone: a second call with the same name and other
// options gets the first clip back. Each name must therefore stand for one set of options.
std::string MakeClip(const std::string& name, const std::string& options) {
  const std::string path = Scratch().File(name);
  if (!std::filesystem::exists(path)) {
    const kvxtest::TCommandRun run = kvxtest::RunCommand(std::string(KVX_BIN_DIR) + "/kvx-mkclip " +
                                                         options + " '" + path + "'");
    if (run.ExitCode != 0) throw std::runtime_error("kvx-mkclip failed: " + run.Err);
  }
  return path;
}

namespace {

// In the address sanitizer's tree, the media libraries are preloaded into the host, so that they
// stay mapped when the plug-in unloads them: the allocations their own start-up made stay
// reachable through their globals, and the leak checker reports only what is really lost (the
// plug-in's own code is unloaded as usual). The sanitizer's check of its place in the library
// order does not apply to a preloaded library. Other trees run the host as it is.
std::string ResidentMediaLibraries() {
#if defined(__SANITIZE_ADDRESS__)
  std::string preload = "LD_PRELOAD='";
  // The libraries form one list parted by blanks inside a single pair of quotes, which closes only
  // after the last name below.
  for (int lib = 0; lib < kFFLibraryCount; ++lib)
    preload += FFLoader()->LibraryFileName(static_cast<TFFLibrary>(lib)) + " ";
  preload += std::string(kSDLLibraryName) + " libmediainfo.so.0' ";
  // Options already set for the test run are kept in front, since this assignment would otherwise
  // replace them for the host.
  const char* asan = std::getenv("ASAN_OPTIONS");
  return preload + "ASAN_OPTIONS='" + (asan ? std::string(asan) + ":" : "") +
         "verify_asan_link_order=0' ";
#else
  return std::string();
#endif
}

}  // namespace

std::string HostCommand(const std::string& arguments, const std::string& executable,
                        const std::string& stateFolder) {
  // Without a folder of its own, each call gets a new one (state-1, state-2), so no host starts
  // from what an earlier one saved. A test that needs saved state to last passes the same folder
  // twice. The registry folder is shared by all runs.
  static int runs = 0;
  const std::string host =
      executable.empty() ? std::string(KVX_BIN_DIR) + "/kinovex-host" : executable;
  const std::string state =
      stateFolder.empty() ? Scratch().SubFolder("state-" + std::to_string(++runs)) : stateFolder;
  return ResidentMediaLibraries() + "KVX_REGISTRY_DIR='" + Scratch().SubFolder("registry") +
         "' XDG_STATE_HOME='" + state + "' '" + host + "' --plugins " + KVX_BIN_DIR + "/plugins " +
         arguments;
}

// Empty means a clean end. The error text is searched even when the exit code is the expected one,
// because a "runtime error" report can leave the exit code as it was.
std::string UncleanEnd(const kvxtest::TCommandRun& run, int exitCode) {
  if (run.ExitCode != exitCode)
    return "exit code " + std::to_string(run.ExitCode) + ", not " + std::to_string(exitCode) +
           "\n" + run.Out + run.Err;
  for (const char* fault :
       {"AddressSanitizer", "LeakSanitizer", "ThreadSanitizer", "runtime error", "Segmentation"})
    if (run.Err.find(fault) != std::string::npos)
      return std::string(fault) + " reported\n" + run.Err;
  return std::string();
}

void ExpectCleanEnd(const kvxtest::TCommandRun& run, int exitCode) {
  const std::string unclean = UncleanEnd(run, exitCode);
  EXPECT_TRUE(unclean.empty()) << unclean;
}

// The first word gives Key and Value, the later ones Fields, except t: "exact=2360000 picture=59
// t=12.5" gives Key exact, Value 2360000, Fields picture=59 and T 12.5. Words part at blanks, so a
// value holding one is cut there; only the first equals sign splits a word.
TReportLine ParseReportLine(const std::string& line) {
  TReportLine report;
  report.Text = line;
  std::istringstream words(line);
  std::string word;
  while (words >> word) {
    const size_t equals = word.find('=');
    const std::string key = word.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
    if (report.Key.empty()) {
      report.Key = key;
      report.Value = value;
    } else if (key == "t") {
      report.T = std::atof(value.c_str());
    } else {
      report.Fields[key] = value;
    }
  }
  return report;
}

// A report's lag is measured against the smallest lag since the last LoadMovie, so a constant
// delay cancels out. With FMaxLag at 0.5, lags of 0.02 and 0.03 s are fresh and one of 0.9 s is
// not. T must be in seconds of the steady clock.
bool TFreshness::Fresh(const TReportLine& report) {
  if (report.Key == "call" && report.Value == "LoadMovie") FPromptLag = INFINITY;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const double lag = std::chrono::duration<double>(now).count() - report.T;
  FPromptLag = std::min(FPromptLag, lag);
  return lag - FPromptLag < FMaxLag;
}

namespace {
// A window that is gone (a host that ended early) makes a grab fail, not the test process end.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }
}  // namespace

TWindowGrabber::TWindowGrabber() : FDisplay(rtl::ConnectToXServer(XOpenDisplay)) {
  XSetErrorHandler(IgnoreXError);
}

TWindowGrabber::~TWindowGrabber() {
  if (FDisplay) XCloseDisplay(FDisplay);
}

// True tells the caller that the line is used up. A later window line replaces the window to grab.
bool TWindowGrabber::Follow(const TReportLine& report) {
  if (report.Key != "window") return false;
  FWindow = std::stoul(report.Value);
  if (FDisplay) {
    // Redirected, the window has its own off-screen storage, so its picture can be read even where
    // other windows cover it.
    XCompositeRedirectWindow(FDisplay, FWindow, CompositeRedirectAutomatic);
    XSync(FDisplay, False);
  }
  return true;
}

framecode::TReading TWindowGrabber::Grab() {
  const unsigned long window = FWindow;
  framecode::TReading none;
  none.Reason = "no X display or window";
  if (!FDisplay) return none;
  XWindowAttributes attributes{};
  // The size is asked anew for each grab, because XGetImage fails on a rectangle that reaches
  // beyond the window.
  if (!XGetWindowAttributes(FDisplay, window, &attributes)) return none;
  XImage* image = XGetImage(FDisplay, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return none;
  framecode::TReading reading = framecode::ReadFrameCode(*image);
  XDestroyImage(image);
  return reading;
}

// The report line can come before its picture is on the screen, hence the polling. At the timeout
// the last reading is returned, perhaps of another frame, so callers check both Readable and
// Frame.
framecode::TReading TWindowGrabber::GrabShowing(int64_t expected, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  framecode::TReading reading = Grab();
  while ((!reading.Readable || reading.Frame != expected) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    reading = Grab();
  }
  return reading;
}

bool ReadPngPixels(const std::string& path, TPngPixels& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Must be set before the size is computed: four bytes a pixel make 307200 bytes for 320x240.
  image.format = PNG_FORMAT_BGRA;
  png.Pixels.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, png.Pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  png.Width = static_cast<int>(image.width);
  png.Height = static_cast<int>(image.height);
  return true;
}

framecode::TReading ReadPngFrameCode(const std::string& path) {
  TPngPixels png;
  if (!ReadPngPixels(path, png)) {
    framecode::TReading none;
    none.Reason = "unreadable PNG " + path;
    return none;
  }
  // The rows were read without padding, so a row is exactly four bytes times the width.
  return framecode::ReadFrameCode(png.Pixels.data(), png.Width, png.Height, png.Width * 4);
}

}  // namespace e2e
