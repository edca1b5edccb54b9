// A host's mistakes with its window: an id that names no window, and a window the host destroys
// while the player draws into it. The X errors that follow must not end the process (Xlib's
// default handler would): the open fails, or the playback stops, with a message, and the next
// open into a good window plays.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <mutex>
#include <string>
#include <vector>

#include "ffruntime/FFLog.h"
#include "rtl/Retry.h"
#include "tests/playback/PlaybackHarness.h"

using namespace playback;

namespace {

constexpr int kPlayTimeoutMs = 20000;  // generous: sanitizer builds run several times slower
constexpr const char* kVideoModeFailure = "SDL: could not set video mode.";

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The error-level lines the player logs while it exists.
class TErrorLines {
 public:
  TErrorLines() {
    FFLogger()->SetOnLog([this](TFFBaseComponent*, uint32_t, TLogLevel level, const std::string& text) {
      if (level > llError) return;
      std::lock_guard<std::mutex> lock(FLock);
      FLines.push_back(text);
    });
  }
  ~TErrorLines() { FFLogger()->SetOnLog(nullptr); }
  bool Contains(const std::string& text) const {
    std::lock_guard<std::mutex> lock(FLock);
    for (const std::string& line : FLines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  std::string All() const {
    std::lock_guard<std::mutex> lock(FLock);
    std::string all;
    for (const std::string& line : FLines) all += line + "\n";
    return all;
  }

 private:
  mutable std::mutex FLock;
  std::vector<std::string> FLines;
};

// A window id that names no window and never will while this object lives: one the server gave
// this connection and that the connection never uses.
class TUnusedWindowId {
 public:
  TUnusedWindowId() : FDisplay(rtl::ConnectToXServer(XOpenDisplay)) {
    if (FDisplay) FId = XAllocID(FDisplay);
  }
  ~TUnusedWindowId() {
    if (FDisplay) XCloseDisplay(FDisplay);
  }
  uintptr_t Id() const { return FId; }

 private:
  Display* FDisplay;
  uintptr_t FId = 0;
};

// Plays the clip into a fresh window until the window shows one of its pictures.
void ExpectAGoodWindowPlays(const std::string& clip) {
  TTestWindow window(320, 240);
  TRecorder recorder(Player());
  ASSERT_TRUE(Player().Open(Wide(clip), window.Id(), false)) << Player().LastError();
  EXPECT_TRUE(WaitUntil([&] { return window.ReadFrame().Readable; }, kPlayTimeoutMs))
      << "nothing shown in the good window";
  Player().Stop(true);
  EXPECT_TRUE(recorder.WaitForState(psStop, 5000));
}

}  // namespace

// An id that names no window (stale, or never valid): the open fails with the video-mode
// message, nothing plays, and the component stays usable.
TEST(HostWindowFaultTest, AWindowIdThatNeverExistedFailsTheOpen) {
  const std::string clip = MakeClip("no-window.mp4", "--duration 3 --audio aac");
  TErrorLines errors;
  {
    TUnusedWindowId unused;
    ASSERT_NE(0u, unused.Id());
    TRecorder recorder(Player());
    EXPECT_FALSE(Player().Open(Wide(clip), unused.Id(), false));
    EXPECT_EQ(kVideoModeFailure, Player().LastError());
    EXPECT_TRUE(errors.Contains(kVideoModeFailure)) << errors.All();
    EXPECT_EQ(nullptr, Player().State());
    EXPECT_EQ(0, recorder.FileOpens());
  }
  ExpectAGoodWindowPlays(clip);
}

// The host destroys its window while the player draws into it: the playback stops and says
// why (today it would play on into nothing), and the next open into a good window plays.
TEST(HostWindowFaultTest, AWindowDestroyedWhilePlayingStopsThePlayback) {
  const std::string clip = MakeClip("destroyed-window.mp4", "--duration 4 --audio aac");
  TErrorLines errors;
  {
    TTestWindow window(320, 240);
    TRecorder recorder(Player());
    ASSERT_TRUE(Player().Open(Wide(clip), window.Id(), false)) << Player().LastError();
    ASSERT_TRUE(recorder.WaitForPosition(300000, kPlayTimeoutMs));
    window.Close();
    EXPECT_TRUE(recorder.WaitForState(psStop, 5000)) << "the playback went on without its window";
    EXPECT_EQ(0, recorder.Count(psEnd));
    EXPECT_TRUE(WaitUntil([] { return Player().State() == nullptr; }, 5000));
    EXPECT_TRUE(errors.Contains("window")) << errors.All();
  }
  ExpectAGoodWindowPlays(clip);
}
