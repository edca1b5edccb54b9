// The heap thresholds the player sets for playback: a big block freed must not pull the big
// blocks after it (pictures) into the arenas, where they would stay mapped after a playback.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>

#include "player/base/HeapTuning.h"

namespace {

TEST(HeapTuning, BigBlocksKeepMappingsOfTheirOwnAfterABiggerOneWasFreed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's heap";
#endif
  ASSERT_TRUE(TuneHeapForPlayback());
  // By glibc's own rule this free would raise the mmap threshold to 8 MiB.
  std::free(std::malloc(8 * 1024 * 1024));
  const size_t mappedBefore = mallinfo2().hblks;
  void* picture = std::malloc(2 * kPlaybackMmapThreshold);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(mappedBefore + 1, mallinfo2().hblks);
  std::free(picture);
  EXPECT_EQ(mappedBefore, mallinfo2().hblks);
  EXPECT_TRUE(TuneHeapForPlayback()) << "a second call answers as the first";
}

}  // namespace
