// The input watch's verdicts, as a sequence of looks per case: each row is one look (its time and
// what the player showed), the last one's verdict is the case's answer.
#include <gtest/gtest.h>

#include <vector>

#include "player/input/InputWatch.h"

namespace {

// Rows give their times as multiples of this limit, so the cases keep their meaning if the
// constant changes. The limit is inclusive: kLimit of quiet ends the input, kLimit - 1 does not.
constexpr int64_t kLimit = kNothingPlayableMicroseconds;

struct TLook {
  int64_t At;
  bool AtEnd;
  bool Failing;
  int64_t Position;
  // Rows that leave this out show the same picture time at each look, so only Position can count
  // as movement there.
  int64_t PictureTime = -1;
};

struct TCase {
  const char* Why;
  // Watching and Played are fixed for a whole case and passed again with each of its looks.
  bool Watching;
  bool Played;
  std::vector<TLook> Looks;
  TInputVerdict Expected;
};

TEST(InputWatchTest, EndsOnlyWhenNothingMovesPastTheEndOrThroughFailingReads) {
  // Quiet is counted from the last change, not from the first look. With pictures 40, 80, 80 the
  // last change is at kLimit / 2, so only half the limit has passed at kLimit. Where data returns
  // at kLimit - 1, the count restarts at kLimit, and the look at kLimit + 10 sees 10 microseconds
  // of quiet.
  const TCase cases[] = {
      {"data still coming: never judged",
       true,
       false,
       {{0, false, false, -1}, {3 * kLimit, false, false, -1}},
       ivPlaying},
      {"at the end, nothing played, quiet for the limit",
       true,
       false,
       {{0, true, false, -1}, {kLimit, true, false, -1}},
       ivNothingPlayed},
      {"at the end, quiet just short of the limit",
       true,
       false,
       {{0, true, false, -1}, {kLimit - 1, true, false, -1}},
       ivPlaying},
      {"at the end after playing, the position stands",
       true,
       true,
       {{0, true, false, 500}, {kLimit, true, false, 500}},
       ivEnded},
      {"at the end, the position still moves (a long last picture)",
       true,
       true,
       {{0, true, false, 100}, {kLimit / 2, true, false, 200}, {kLimit, true, false, 300}},
       ivPlaying},
      {"at the end, pictures still change without a display",
       true,
       true,
       {{0, true, false, -1, 40}, {kLimit / 2, true, false, -1, 80}, {kLimit, true, false, -1, 80}},
       ivPlaying},
      {"reads failing, nothing moves",
       true,
       true,
       {{0, false, true, 700}, {kLimit, false, true, 700}},
       ivReadsFailing},
      {"data again in between starts the watch anew",
       true,
       false,
       {{0, true, false, -1},
        {kLimit - 1, false, false, -1},
        {kLimit, true, false, -1},
        {kLimit + 10, true, false, -1}},
       ivPlaying},
      {"paused: not watched",
       false,
       false,
       {{0, true, false, -1}, {5 * kLimit, true, false, -1}},
       ivPlaying},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Why);
    // One watch carries the memory from look to look; a fresh one per case keeps earlier rows from
    // leaking in.
    TInputWatch watch;
    TInputVerdict verdict = ivPlaying;
    // PictureTime is passed before Position, the reverse of TLook; both are int64_t, so a swap
    // would still compile.
    for (const TLook& look : c.Looks)
      verdict = JudgeInput({c.Watching, look.AtEnd, look.Failing, 0, look.PictureTime,
                            look.Position, c.Played, look.At},
                           watch);
    EXPECT_EQ(c.Expected, verdict);
  }
}

}  // namespace
