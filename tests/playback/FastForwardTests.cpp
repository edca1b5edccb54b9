// Fast forward as the user sees it: at 4x every picture the machine can show reaches the window.
// The component's picture-shown notification grabs the window right after each display (on the
// play thread, through a connection of its own) and reads the frame code painted into the
// picture, so that no picture shown is missed however busy the test's own thread is; the test
// then counts the pictures due that were seen. The clock the pictures follow is the audio clock
// (sound through SoundTouch) or the external clock (the engine's choice at another speed).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "player/ROZorada.h"
#include "rtl/Retry.h"
#include "rtl/SysUtils.h"
#include "tests/playback/PlaybackHarness.h"
#include "tests/playback/TestWindow.h"
#include "tools/framecode/FrameCode.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr double kSpeed = 4.0;
constexpr int kMustHappenMs = 20000;  // safety limit of every wait
constexpr int kGrabAttempts = 10;
constexpr std::chrono::microseconds kGrabPause{300};
// The pictures counted: after the first second (SoundTouch fills up, the clocks settle) up to
// the last half second.
constexpr int64_t kFirstCounted = 25;
constexpr int64_t kLastCounted = 185;
// A sanitizer slows decoding and display several times over: the machine can then show fewer.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kShownAtLeast = 0.6;
#else
constexpr double kShownAtLeast = 0.95;
#endif

std::string FastClip() {
  return playback::MakeClip("fast_8s.mp4",
                            "--video h264 --size 320x240 --rate 25 --duration 8 "
                            "--gop 25 --audio aac");
}

// The frame codes of the pictures shown, read from the window after each display.
class TShownCodes {
 public:
  explicit TShownCodes(uintptr_t window)
      : FDisplay(rtl::ConnectToXServer(XOpenDisplay)), FWindow(window) {}
  ~TShownCodes() {
    if (FDisplay) XCloseDisplay(FDisplay);
  }
  TShownCodes(const TShownCodes&) = delete;
  TShownCodes& operator=(const TShownCodes&) = delete;

  // Play thread, from the picture-shown notification: the picture stays on screen until this
  // returns. The server may still be drawing it (the grab then reads the previous picture, or a
  // torn one that does not read), so a grab that shows no new picture is taken again, a few times.
  void Grab() {
    framecode::TReading reading;
    for (int attempt = 0; attempt < kGrabAttempts; attempt++) {
      if (attempt > 0) std::this_thread::sleep_for(kGrabPause);
      XImage* image = XGetImage(FDisplay, FWindow, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
      if (!image) continue;
      reading = framecode::ReadFrameCode(*image);
      XDestroyImage(image);
      if (reading.Readable && reading.Frame != Latest()) break;
    }
    if (!reading.Readable) return;
    std::lock_guard<std::mutex> lock(FLock);
    FSeen.insert(reading.Frame);
    FLatest = reading.Frame;
  }
  int64_t Latest() {
    std::lock_guard<std::mutex> lock(FLock);
    return FLatest;
  }
  // Pictures from first to last (both counted) that were seen.
  int64_t SeenBetween(int64_t first, int64_t last) {
    std::lock_guard<std::mutex> lock(FLock);
    int64_t seen = 0;
    for (int64_t frame : FSeen) seen += frame >= first && frame <= last;
    return seen;
  }
  bool Connected() const { return FDisplay != nullptr; }

 private:
  Display* FDisplay;  // used by the play thread only, once opened
  const uintptr_t FWindow;
  std::mutex FLock;
  std::set<int64_t> FSeen;  // guarded by FLock
  int64_t FLatest = -1;     // guarded by FLock
};

// Plays the clip at 4x into a fresh window on clock and answers how many of the counted
// pictures were seen there.
int64_t PicturesSeenAt4x(TSyncClock clock) {
  const std::string clip = FastClip();
  playback::TTestWindow window(kWidth, kHeight);
  TShownCodes codes(window.Id());
  EXPECT_TRUE(codes.Connected());
  if (!codes.Connected()) return 0;
  TROZorada& player = playback::Player();
  player.SetUseSoundTouch(true);
  player.SetSyncType(clock);
  player.SetPlaybackSpeed(kSpeed);
  player.OnPictureShown = [&codes](TCustomPlayer*, double, double, int64_t) { codes.Grab(); };
  const bool opened = player.Open(rtl::Utf8ToWide(clip), window.Id(), false);
  EXPECT_TRUE(opened) << player.LastError();
  if (opened) {
    EXPECT_TRUE(playback::WaitUntil([&] { return codes.Latest() >= kLastCounted; }, kMustHappenMs))
        << "latest picture seen " << codes.Latest();
  }
  playback::StopPlayingInto(window.Id());
  player.OnPictureShown = nullptr;
  return codes.SeenBetween(kFirstCounted, kLastCounted);
}

class FastForwardTest : public ::testing::TestWithParam<TSyncClock> {};

// A machine busy with other work can hold the player's threads back for a while, and pictures
// then are dropped that it could otherwise show: a second playback is the machine's second
// chance. A player that cannot keep up shows too few pictures in both.
TEST_P(FastForwardTest, At4xTheWindowShowsNearlyEveryPictureDue) {
  const int64_t due = kLastCounted - kFirstCounted + 1;
  int64_t seen = PicturesSeenAt4x(GetParam());
  if (seen < kShownAtLeast * due) seen = std::max(seen, PicturesSeenAt4x(GetParam()));
  EXPECT_GE(seen, kShownAtLeast * due) << seen << " of the " << due << " pictures due were shown";
}

INSTANTIATE_TEST_SUITE_P(Clocks, FastForwardTest, ::testing::Values(scAudio, scExternal),
                         [](const ::testing::TestParamInfo<TSyncClock>& info) {
                           return std::string(info.param == scAudio ? "AudioClock"
                                                                    : "ExternalClock");
                         });

}  // namespace
