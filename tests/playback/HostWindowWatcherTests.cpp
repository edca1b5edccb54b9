// The host-window watcher on a real X server: a resize and an expose of the host window reach
// the play loop as SDL events, and a window that goes away (or never existed) ends the watching
// without the X error that would otherwise end the process.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>

#include "player/HostWindowWatcher.h"
#include "player/ROZorada.h"
#include "tests/playback/PlaybackHarness.h"
#include "tests/playback/TestWindow.h"

namespace {

class HostWindowWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL's event queue without a window of SDL's own.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(0, Sdl().SDL_Init(SDL_INIT_VIDEO)) << Sdl().SDL_GetError();
  }
  void TearDown() override {
    Sdl().SDL_Quit();
    unsetenv("SDL_VIDEODRIVER");
  }
  static const TSDLFunctionTable& Sdl() { return playback::Player().FSDL; }

  // Polls until an event of the type arrives (or the safety limit passes); its copy.
  static SDL_Event PollFor(THostWindowWatcher& watcher, uint8_t type) {
    SDL_Event event{};
    playback::WaitUntil(
        [&] {
          watcher.Poll(Sdl());
          return Sdl().SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_EVENTMASK(type)) == 1;
        },
        5000);
    return event;
  }
};

TEST_F(HostWindowWatcherTest, ResizeAndExposeBecomeSdlEvents) {
  playback::TTestWindow window(320, 240);
  THostWindowWatcher watcher;
  ASSERT_TRUE(watcher.Start(window.Id()));
  EXPECT_EQ(320, watcher.Width());
  window.Resize(400, 300);
  const SDL_Event resized = PollFor(watcher, SDL_VIDEORESIZE);
  EXPECT_EQ(SDL_VIDEORESIZE, resized.type);
  EXPECT_EQ(400, resized.resize.w);
  EXPECT_EQ(300, resized.resize.h);
  // Unmapping and mapping the window again exposes it.
  window.Hide();
  window.Show();
  EXPECT_EQ(SDL_VIDEOEXPOSE, PollFor(watcher, SDL_VIDEOEXPOSE).type);
}

TEST_F(HostWindowWatcherTest, WindowThatGoesAwayOrNeverExistedEndsTheWatching) {
  auto window = std::make_unique<playback::TTestWindow>(320, 240);
  const uintptr_t id = window->Id();
  THostWindowWatcher watcher;
  ASSERT_TRUE(watcher.Start(id));
  window.reset();
  EXPECT_TRUE(playback::WaitUntil(
      [&] {
        watcher.Poll(Sdl());
        return !watcher.Active();
      },
      5000));
  // The id is gone now: no watching, and the process lives on.
  EXPECT_FALSE(watcher.Start(id));
  int width = 0, height = 0;
  EXPECT_FALSE(HostWindowClientSize(id, &width, &height));
}

}  // namespace
