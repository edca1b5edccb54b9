// The next file opened while one plays, as the user sees it: the window goes from the last
// picture of the one to the first picture of the other without a black (border-coloured) window
// in between. A thread of the test grabs the window all through the open, through a connection of
// its own, while the test's thread makes the open.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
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
constexpr int kMustHappenMs = 10000;  // safety limit of every wait
constexpr int64_t kPlayedFirst = 10;  // pictures of the first file shown before the next opens
constexpr int kDarkAtMost = 16;       // a channel of the border colour (black) after conversion
constexpr int kSamples = 5;           // samples across each axis of a grab

std::string FirstClip() {
  return playback::MakeClip("next_first_4s.mp4",
                            "--video h264 --size 320x240 --rate 25 --duration 4 "
                            "--gop 25 --audio aac");
}
// Opened paused, it shows its picture 0 where the first file had gone past kPlayedFirst: a grab
// tells the two files apart.
std::string NextClip() {
  return playback::MakeClip("next_second_2s.mp4",
                            "--video h264 --size 320x240 --rate 25 --duration 2 "
                            "--gop 25 --audio aac");
}

// Grabs the window until stopped: whether a grab showed a black window, and the latest code read.
class TTransitionWatch {
 public:
  explicit TTransitionWatch(uintptr_t window)
      : FDisplay(rtl::ConnectToXServer(XOpenDisplay)),
        FWindow(window),
        FThread([this] { Run(); }) {}
  ~TTransitionWatch() {
    FStop = true;
    FThread.join();
    if (FDisplay) XCloseDisplay(FDisplay);
  }
  bool SawBlack() const { return FBlack; }
  int64_t Latest() const { return FLatest; }
  int Grabs() const { return FGrabs; }

 private:
  void Run() {
    while (FDisplay && !FStop) {
      XImage* image = XGetImage(FDisplay, FWindow, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
      if (!image) continue;
      const framecode::TReading reading = framecode::ReadFrameCode(*image);
      if (reading.Readable) FLatest = reading.Frame;
      if (AllDark(image)) FBlack = true;
      XDestroyImage(image);
      FGrabs++;
    }
  }
  static bool AllDark(XImage* image) {
    for (int i = 0; i < kSamples; i++)
      for (int j = 0; j < kSamples; j++) {
        const unsigned long pixel = XGetPixel(image, (2 * i + 1) * kWidth / (2 * kSamples),
                                              (2 * j + 1) * kHeight / (2 * kSamples));
        if ((pixel & 0xFF) > kDarkAtMost || ((pixel >> 8) & 0xFF) > kDarkAtMost ||
            ((pixel >> 16) & 0xFF) > kDarkAtMost)
          return false;
      }
    return true;
  }

  Display* const FDisplay;  // the watch thread's only
  const uintptr_t FWindow;
  std::atomic<bool> FStop{false};
  std::atomic<bool> FBlack{false};
  std::atomic<int64_t> FLatest{-1};
  std::atomic<int> FGrabs{0};
  std::thread FThread;
};

TEST(NextFileTest, TheWindowGoesFromThePlayingFileToTheNextOnesFirstPictureWithoutBlack) {
  const std::string first = FirstClip();
  const std::string next = NextClip();
  playback::TTestWindow window(kWidth, kHeight);
  TROZorada& player = playback::Player();
  ASSERT_TRUE(player.Open(rtl::Utf8ToWide(first), window.Id(), false)) << player.LastError();
  {
    TTransitionWatch watch(window.Id());
    ASSERT_TRUE(playback::WaitUntil([&] { return watch.Latest() >= kPlayedFirst; }, kMustHappenMs))
        << "the first file did not play: latest picture " << watch.Latest();
    ASSERT_TRUE(player.Open(rtl::Utf8ToWide(next), window.Id(), true)) << player.LastError();
    EXPECT_TRUE(playback::WaitUntil([&] { return watch.Latest() == 0; }, kMustHappenMs))
        << "the next file's first picture was not shown: latest picture " << watch.Latest();
    EXPECT_FALSE(watch.SawBlack())
        << "a black window between the files, in " << watch.Grabs() << " grabs";
  }
  playback::StopPlayingInto(window.Id());
}

}  // namespace
