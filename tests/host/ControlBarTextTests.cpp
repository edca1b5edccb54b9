// The control bar's texts and geometry as pure functions: what the status row says for each
// state, how far the seek bar fills, which place of the movie a pointer column means, and where
// the picture and the bar go in the host's window.
#include <gtest/gtest.h>

#include "host/ControlBar.h"
#include "host/HostWindow.h"

namespace {

// Builds play states by hand and checks the bar's pure functions against tables of expected
// values, so no window or player has to run. State fills one TPlayState, which the status row and
// seek bar cases hand to BarStatusText and BarFilledLength. Presses and the window layout are
// checked from plain pixel numbers instead. Each table row carries its reason in Why, which is
// printed when that row fails.
TPlayState State(TPlayMode mode, int64_t exact, int64_t picture, int64_t position, double duration,
                 double speed) {
  TPlayState state;
  state.Mode = mode;
  // Microseconds: 1240000 shows as 0:01.240. With -1 here the whole seconds of Position are shown
  // instead.
  state.Exact = exact;
  state.Picture = picture;
  state.Position = position;
  state.Duration = duration;
  state.Speed = speed;
  return state;
}

TEST(ControlBar, StatusRowSaysTheStateAndThePictureShown) {
  struct TCase {
    const char* Why;
    TPlayState State;
    const char* Text;
  };
  // Hours appear only when there are some: 75 seconds print as 1:15, but 3725.5 as 1:02:05.500.
  const TCase cases[] = {
      {"playing, the exact picture", State(pmPlaying, 1240000, 31, 1, 4.0, 1.0),
       "playing  0:01.240 / 0:04.000  #31  1.00x"},
      {"paused keeps the columns of playing", State(pmPaused, 0, 0, 0, 80.04, 0.25),
       "paused   0:00.000 / 1:20.040  #0  0.25x"},
      {"ended on the last picture", State(pmEnded, 79960000, 1999, 79, 80.0, 8),
       "ended    1:19.960 / 1:20.000  #1999  8.00x"},
      {"without frame review: the engine's whole second, no number",
       State(pmPlaying, -1, -1, 75, 3725.5, 1.1), "playing  1:15 / 1:02:05.500  1.10x"},
      {"a length nobody knows is left out", State(pmPaused, 3723004000, 93075, 3723, -1, 2),
       "paused   1:02:03.004  #93075  2.00x"},
  };
  for (const TCase& c : cases) EXPECT_EQ(BarStatusText(c.State), c.Text) << c.Why;
}

TEST(ControlBar, SeekBarFillsToThePictureAndPressesMapBackToTheMovie) {
  const int width = 416;  // a track of 400 pixels
  ASSERT_EQ(BarTrackWidth(width), 400);
  struct TCase {
    const char* Why;
    TPlayState State;
    int Filled;
  };
  // The fill is the played share of the 400 pixels: 1000000 microseconds of 4.0 seconds are a
  // quarter, so 100. 4040000 would give 404 and is held at 400.
  const TCase cases[] = {
      {"a quarter", State(pmPlaying, 1000000, 25, 1, 4.0, 1), 100},
      {"the start", State(pmPaused, 0, 0, 0, 4.0, 1), 0},
      {"a picture past the header's length fills it, no more",
       State(pmEnded, 4040000, 101, 4, 4.0, 1), 400},
      {"whole seconds without frame review", State(pmPlaying, -1, -1, 3, 4.0, 1), 300},
      {"no length, no fill", State(pmPlaying, 2000000, 50, 2, -1, 1), 0},
      {"a zero length fills nothing rather than dividing by it", State(pmPlaying, 0, 0, 0, 0, 1),
       0},
  };
  for (const TCase& c : cases) EXPECT_EQ(BarFilledLength(c.State, width), c.Filled) << c.Why;

  EXPECT_DOUBLE_EQ(BarFractionAt(kBarMargin, width), 0.0);
  // The track starts at kBarMargin, so 300 pixels further in is 300 / 400 of the movie.
  EXPECT_DOUBLE_EQ(BarFractionAt(kBarMargin + 300, width), 0.75);
  EXPECT_DOUBLE_EQ(BarFractionAt(0, width), 0.0) << "left of the track";
  EXPECT_DOUBLE_EQ(BarFractionAt(width + 50, width), 1.0) << "a drag past the right end";
  EXPECT_EQ(BarTrackWidth(kBarMargin), 1) << "a window narrower than the margins still has a track";
}

TEST(ControlBar, PictureKeepsItsRowsAboveTheBar) {
  struct TCase {
    const char* Why;
    int Height;
    bool Shown;
    int Picture;
  };
  const TCase cases[] = {
      {"the window's bar below the picture", 270 + kBarHeight, true, 270},
      {"full screen without the bar: all rows", 1080, false, 1080},
      {"a window shorter than the bar keeps one picture row", kBarHeight - 10, true, 1},
  };
  for (const TCase& c : cases) {
    const TWindowLayout layout = LayoutWindow(c.Height, c.Shown);
    EXPECT_EQ(layout.PictureHeight, c.Picture) << c.Why;
    // The bar starts where the picture ends, so one number serves both. With the bar hidden at
    // 1080 rows, BarTop is 1080, just below the last row.
    EXPECT_EQ(layout.BarTop, c.Picture) << c.Why;
  }
}

}  // namespace
