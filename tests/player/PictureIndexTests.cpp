// Picture numbers and the next picture's time from a stream's index, and the targets of frame
// steps: a table of index kinds (constant rate, B-frames with decode times ahead of the
// pictures, a variable rate, pictures left out, none) and of steps at the first and last
// picture.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "player/output/FrameStep.h"
#include "player/decode/PictureIndex.h"

namespace {

constexpr AVRational kMillis{1, 1000};

struct TIndexCase {
  const char* Reason;
  std::vector<int64_t> Times;     // the index, milliseconds; empty: no complete index
  int64_t First;                  // the first picture's time, milliseconds
  std::vector<int64_t> Pictures;  // the pictures' times in order, milliseconds
};

TEST(PictureIndexTest, NumbersCountThePicturesBeforeAndNextTimesFollowTheIndex) {
  const TIndexCase cases[] = {
      {"constant rate", {0, 40, 80, 120, 160}, 0, {0, 40, 80, 120, 160}},
      {"B-frames: decode times two pictures ahead, the last ones included",
       {-80, -40, 0, 40, 80, 120, 160},
       0,
       {0, 40, 80, 120, 160, 200, 240}},
      {"variable rate", {0, 10, 200, 210, 900}, 0, {0, 10, 200, 210, 900}},
      {"a dropped picture and a start above 0", {23, 103, 143}, 23, {23, 103, 143}},
  };
  for (const TIndexCase& c : cases) {
    SCOPED_TRACE(c.Reason);
    const TPictureIndex index(c.Times, kMillis, c.First, 0.04);
    ASSERT_TRUE(index.Exact());
    for (size_t i = 0; i < c.Pictures.size(); i++) {
      const double pts = c.Pictures[i] / 1000.0;
      EXPECT_EQ(static_cast<int64_t>(i), index.Number(pts)) << "picture at " << c.Pictures[i];
      // Anywhere in the picture's span counts as the picture.
      if (i + 1 < c.Pictures.size()) {
        EXPECT_EQ(static_cast<int64_t>(i), index.Number((c.Pictures[i + 1] - 1) / 1000.0));
        EXPECT_DOUBLE_EQ(c.Pictures[i + 1] / 1000.0, index.NextTime(pts));
      } else {
        EXPECT_TRUE(std::isnan(index.NextTime(pts))) << "nothing after the last picture";
      }
    }
  }
}

TEST(PictureIndexTest, WithoutACompleteIndexNumbersCountNominalDurationsFromTheFirstPicture) {
  const TPictureIndex index({}, kMillis, 23, 0.04);
  EXPECT_FALSE(index.Exact());
  EXPECT_EQ(0, index.Number(0.023));
  EXPECT_EQ(1, index.Number(0.063));
  EXPECT_EQ(74, index.Number(2.983));
  EXPECT_EQ(-1, index.Number(NAN));
  EXPECT_TRUE(std::isnan(index.NextTime(0.063)));
  EXPECT_EQ(-1, TPictureIndex({}, kMillis, 0, 0.0).Number(1.0)) << "no nominal rate either";
}

TEST(FrameStepTargetTest, StepsGoToTheNeighbourOrNowhere) {
  struct TCase {
    const char* Reason;
    TStepFrom From;
    bool Forward;
    int64_t Target;
  };
  constexpr int64_t kEnd = 3000000;
  const TCase cases[] = {
      {"back: the microsecond before the picture", {1000000, 25, kNextUnknown}, false, 999999},
      {"back from the first picture: none", {23000, 0, kNextUnknown}, false, -1},
      {"back with no picture shown: none", {-1, -1, kNextUnknown}, false, -1},
      {"forward to the indexed next picture", {200000, 2, 210000}, true, 210000},
      {"forward from the last indexed picture: none", {2960000, 74, -1}, true, -1},
      {"forward without an index: a picture and a half on",
       {1000000, 25, kNextUnknown},
       true,
       1060000},
      {"forward without an index, past the end: none", {2960000, 74, kNextUnknown}, true, -1},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.Target, FrameStepTarget(c.From, 0.04, kEnd, c.Forward)) << c.Reason;
}

}  // namespace
