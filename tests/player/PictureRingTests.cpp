// The ring of the last decoded pictures keeps to its budget in bytes: the bytes of the buffers its
// pictures hold, padding and alignment included, never exceed it, the newest pictures are the
// ones kept, and a budget that holds fewer than two pictures keeps none. A table of budgets.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "ffruntime/AVUtilBinding.h"
#include "ffruntime/FFDeleters.h"
#include "player/output/PictureRing.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kKept = 40;  // pictures offered, more than any ring keeps

// A picture in buffers of FFmpeg's own allocation, as a decoder's are.
TFramePtr Picture() {
  TFramePtr frame(ff::av_frame_alloc());
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = kWidth;
  frame->height = kHeight;
  EXPECT_GE(ff::av_frame_get_buffer(frame.get(), 0), 0);
  return frame;
}

int64_t PictureBytes() {
  const TFramePtr frame = Picture();
  int64_t bytes = 0;
  for (int i = 0; i < AV_NUM_DATA_POINTERS && frame->buf[i]; i++) bytes += frame->buf[i]->size;
  return bytes;
}

struct TBudgetCase {
  const char* Reason;
  double Pictures;  // the budget, in pictures' bytes
  int Expected;     // pictures kept in the end
};

TEST(PictureRingTest, KeepsTheNewestPicturesTheBudgetInBytesHolds) {
  const int64_t bytes = PictureBytes();
  const TBudgetCase cases[] = {
      {"no budget", 0, 0},
      {"under two pictures", 1.9, 0},
      {"a budget of whole pictures fills it", 5, 5},
      {"a part of a picture holds none", 5.99, 5},
      {"a large budget stops at the most pictures a ring keeps", 1000, kMaxRingPictures},
  };
  for (const TBudgetCase& c : cases) {
    SCOPED_TRACE(c.Reason);
    const int64_t budget = static_cast<int64_t>(c.Pictures * bytes);
    TPictureRing ring(budget);
    for (int number = 0; number < kKept; number++) {
      TFramePtr picture = Picture();
      ring.Keep(picture.get(), number * 0.04, 0.04, number, 1, true);
      EXPECT_LE(ring.Bytes(), budget) << "after picture " << number;
    }
    EXPECT_EQ(c.Expected, ring.Count());
    // The newest kept are the last ones: the one shown is the last, and the steps back from it
    // reach the oldest kept.
    TFramePtr step(ff::av_frame_alloc());
    TRingStep at;
    double shown = (kKept - 1) * 0.04;
    int back = 0;
    while (ring.TakeStep(false, 1, shown, kWidth, kHeight, step.get(), &at)) {
      ff::av_frame_unref(step.get());
      shown = at.Pts;
      back++;
    }
    EXPECT_EQ(c.Expected > 0 ? c.Expected - 1 : 0, back);
  }
}

}  // namespace
