// Frame numbers read back from decoded pictures: every picture of an H.264 clip with B-frames
// and of an MPEG-2 clip, at full and at half size, upright, flipped and letterboxed; every video
// stream of the standard set at its own size; and a picture that mixes two frames is refused.
#include <gtest/gtest.h>

#include "MediaReader.h"
#include "tools/framecode/FrameCode.h"

namespace {

using kvxtest::Bitmap;

// Decodes clips and checks that the frame number drawn in each picture equals the picture's
// position in the output. A counter starts at 0 for every stream and rises by one per picture, so
// a lost, repeated or swapped picture shows up as a mismatch, and the final count is held against
// the manifest. The helper's ASSERT leaves only the helper, so later pictures are still checked
// after an unreadable one. The last test averages two pictures and expects the reader to refuse
// the result.
void ExpectFrame(const Bitmap& bitmap, int64_t frame, bool flipped) {
  const auto reading = Read(bitmap);
  ASSERT_TRUE(reading.Readable) << "picture " << frame << ": " << reading.Reason;
  EXPECT_EQ(reading.Frame, frame);
  EXPECT_EQ(reading.Flipped, flipped) << "picture " << frame;
}

struct Clip {
  const char* name;
  int width;
  int height;
};
constexpr Clip kCodedClips[] = {{"h264_bframes.mp4", 320, 240}, {"mpeg2_mp2.mpg", 320, 240}};

TEST(Readback, EveryPictureOfH264AndMpeg2AtFullAndHalfSize) {
  const auto manifest = kvxtest::ReadManifest(kvxtest::MediaPath("manifest.txt"));
  for (const auto& clip : kCodedClips) {
    // The video must be the first stream the manifest lists for these clips, matching stream 0
    // decoded below.
    const int64_t frames =
        std::stoll(kvxtest::FindEntry(manifest, clip.name).streams[0].at("frames"));
    for (int divisor : {1, 2}) {
      SCOPED_TRACE(std::string(clip.name) + " at 1/" + std::to_string(divisor));
      int64_t next = 0;
      const int decoded = kvxtest::DecodePictures(
          kvxtest::MediaPath(clip.name), 0, clip.width / divisor, clip.height / divisor,
          [&](const Bitmap& picture) {
            ExpectFrame(picture, next, false);
            ExpectFrame(picture.Flipped(), next, true);
            // The area stays at twice the full size for both divisors, so at 1/2 a 160x120 picture
            // sits in 640x480. The counter moves on only after all three readings.
            ExpectFrame(picture.Framed(2 * clip.width, 2 * clip.height), next, false);
            ++next;
          });
      EXPECT_EQ(decoded, frames);
    }
  }
}

TEST(Readback, EveryVideoStreamOfTheStandardSet) {
  for (const auto& entry : kvxtest::ReadManifest(kvxtest::MediaPath("manifest.txt"))) {
    for (size_t stream = 0; stream < entry.streams.size(); ++stream) {
      // The position in the manifest entry doubles as the stream index in the file, so both must
      // use the same order.
      if (entry.streams[stream].at("type") != "video") continue;
      SCOPED_TRACE(entry.name + " stream " + std::to_string(stream));
      int64_t next = 0;
      kvxtest::DecodePictures(kvxtest::MediaPath(entry.name), static_cast<int>(stream), 0, 0,
                              [&](const Bitmap& picture) { ExpectFrame(picture, next++, false); });
      EXPECT_EQ(next, std::stoll(entry.streams[stream].at("frames")));
    }
  }
}

TEST(Readback, TwoDecodedPicturesMixedAreUnreadable) {
  std::vector<Bitmap> pictures;
  kvxtest::DecodePictures(kvxtest::MediaPath("h264_bframes.mp4"), 0, 0, 0,
                          [&](const Bitmap& picture) {
                            // The callback cannot stop the decoding, so later pictures are simply
                            // ignored.
                            if (pictures.size() < 2) pictures.push_back(picture);
                          });
  ASSERT_EQ(pictures.size(), 2u);
  Bitmap mixed = pictures[0];
  for (size_t i = 0; i < mixed.pixels.size(); ++i)
    mixed.pixels[i] = static_cast<uint8_t>((pictures[0].pixels[i] + pictures[1].pixels[i]) / 2);
  const auto reading = Read(mixed);
  EXPECT_FALSE(reading.Readable) << "read frame " << reading.Frame;
  EXPECT_FALSE(reading.Reason.empty());
}

}  // namespace
