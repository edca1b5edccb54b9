// A host's mistakes with its window and display: an id that names no window, a window the host
// destroys while the player draws into it, and no X server at all. The X errors that follow must
// not end the process (Xlib's default handler would): the open fails, or the playback stops,
// with a message, and the next open into a good window plays. Without an X server the open fails
// and nothing is drawn over the host's terminal (SDL's text-terminal drivers would).
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>

#include "rtl/Format.h"
#include "rtl/Retry.h"
#include "tests/common/CommandRun.h"
#include "tests/common/FileContents.h"
#include "tests/playback/PlaybackHarness.h"

using namespace playback;

namespace {

constexpr int kPlayTimeoutMs = 20000;  // generous: sanitizer builds run several times slower
constexpr const char* kVideoModeFailure = "SDL: could not set video mode.";

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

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
  TLogRecorder log;
  {
    TUnusedWindowId unused;
    ASSERT_NE(0u, unused.Id());
    TRecorder recorder(Player());
    EXPECT_FALSE(Player().Open(Wide(clip), unused.Id(), false));
    EXPECT_EQ(kVideoModeFailure, Player().LastError());
    EXPECT_TRUE(log.Contains(kVideoModeFailure, llError)) << log.All();
    EXPECT_EQ(nullptr, Player().State());
    EXPECT_EQ(0, recorder.FileOpens());
  }
  ExpectAGoodWindowPlays(clip);
}

// The host destroys its window while the player draws into it: the playback stops and says
// why (today it would play on into nothing), and the next open into a good window plays.
TEST(HostWindowFaultTest, AWindowDestroyedWhilePlayingStopsThePlayback) {
  const std::string clip = MakeClip("destroyed-window.mp4", "--duration 4 --audio aac");
  TLogRecorder log;
  {
    TTestWindow window(320, 240);
    TRecorder recorder(Player());
    ASSERT_TRUE(Player().Open(Wide(clip), window.Id(), false)) << Player().LastError();
    ASSERT_TRUE(recorder.WaitForPosition(300000, kPlayTimeoutMs));
    window.Close();
    EXPECT_TRUE(recorder.WaitForState(psStop, 5000)) << "the playback went on without its window";
    EXPECT_EQ(0, recorder.Count(psEnd));
    EXPECT_TRUE(WaitUntil([] { return Player().State() == nullptr; }, 5000));
    const std::string gone = rtl::Format("The host window %lu is gone; playback stopped.",
                                         static_cast<unsigned long>(window.Id()));
    EXPECT_EQ(gone, Player().LastError());
    EXPECT_TRUE(log.Contains(gone, llError)) << log.All();
  }
  ExpectAGoodWindowPlays(clip);
}

// A host process without a usable X server (DISPLAY names none, or is not set) opens a file:
// the open fails and says why, and the process writes nothing to its terminal.
TEST(HostDisplayFaultTest, WithoutAnXServerTheOpenFailsAndTheTerminalStaysClean) {
  const std::string clip = MakeClip("no-display.mp4", "--duration 2");
  struct TCase {
    const char* name;
    const char* environment;  // put before the command
  };
  const TCase cases[] = {
      {"DISPLAY names no server", "DISPLAY=:987"},
      {"DISPLAY not set", "env -u DISPLAY"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string result = ScratchFile(std::string("probe-") + c.name + ".txt");
    const kvxtest::TCommandRun run =
        kvxtest::RunCommand(std::string(c.environment) + " '" + KVX_BIN_DIR + "/kvx-open-probe' '" +
                            clip + "' '" + result + "' 0");
    EXPECT_EQ(0, run.ExitCode);
    // SDL's text-terminal drivers draw pages of escape sequences: the start says enough.
    EXPECT_TRUE(run.Out.empty()) << run.Out.size() << " bytes: " << run.Out.substr(0, 120);
    EXPECT_TRUE(run.Err.empty()) << run.Err.size() << " bytes: " << run.Err.substr(0, 120);
    const std::string said = kvxtest::ReadFile(result);
    EXPECT_EQ(0u, said.find("failed: Could not initialize SDL with ScreenHandle(0): ")) << said;
    EXPECT_NE(std::string::npos, said.find("no X display")) << said;
  }
}
