// Playback with the engine's deinterlacing chain and without it, in a real X11 window: clips of
// every width and height modulo 4, from 2x2 to 1920x1088 (interlaced MPEG-2, the pictures the
// deinterlacer works on, and progressive H.264 at the sizes of real recordings), each play to
// their end; under the address sanitizer no picture size may make the filters write out of
// bounds. A progressive picture with hairlines is shown and saved the same with deinterlacing
// on as with it off, at once also in a paused open; an interlaced clip shows its first and its
// last picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/AVLibLocation.h"
#include "player/ROZorada.h"
#include "rtl/Bitmap.h"
#include "rtl/SysUtils.h"
#include "tests/playback/PlaybackHarness.h"

namespace {

using playback::Player;

constexpr int kPlayTimeoutMs = 30000;  // safety limit of every wait
// The chains the engine composes with "Deinterlace" off and on.
const char* const kChains[] = {"", kDeinterlaceFilter};

struct TSize {
  int Width, Height;
};

std::string SizeText(const TSize& size) {
  return std::to_string(size.Width) + "x" + std::to_string(size.Height);
}

// Plays the clip to its end with each chain (a graph that fails to build ends the playback
// without reaching the end).
void PlaysToTheEndWithEveryChain(const std::string& clip, const std::string& what) {
  for (const char* chain : kChains) {
    SCOPED_TRACE(what + (*chain ? " deinterlaced" : " as decoded"));
    playback::TTestWindow window(320, 240);
    playback::TRecorder recorder(Player());
    Player().SetVideoFilters(chain);
    ASSERT_TRUE(Player().Open(rtl::Utf8ToWide(clip), window.Id(), false)) << Player().LastError();
    EXPECT_TRUE(recorder.WaitForState(psEnd, kPlayTimeoutMs));
    Player().Stop(true);
    ASSERT_TRUE(recorder.WaitForState(psStop, kPlayTimeoutMs));
  }
}

// Every residue of width and height modulo 4, among sizes small enough to be cheap, and the
// sizes the deinterlacer refuses (fewer than 3 lines or columns).
TEST(DeinterlacePlaybackTest, SmallInterlacedSizesOfEveryResiduePlay) {
  std::vector<TSize> sizes = {{2, 2}, {2, 5}, {5, 2}, {3, 3}};
  for (int w = 4; w < 8; w++)
    for (int h = 4; h < 8; h++) sizes.push_back({w, h});
  for (const TSize& size : sizes) {
    const std::string name = "interlaced_" + SizeText(size) + ".mpg";
    PlaysToTheEndWithEveryChain(
        playback::MakeClip(name, "--video mpeg2 --interlaced --frames 3 --size " + SizeText(size)),
        name);
  }
}

TEST(DeinterlacePlaybackTest, LargeSizesOfEveryResiduePlay) {
  const TSize interlaced[] = {{720, 486},   {721, 575},   {350, 290},   {1923, 1081},
                              {1922, 1078}, {1921, 1087}, {1920, 1088}, {481, 271}};
  for (const TSize& size : interlaced) {
    const std::string name = "interlaced_" + SizeText(size) + ".mpg";
    PlaysToTheEndWithEveryChain(
        playback::MakeClip(name, "--video mpeg2 --interlaced --frames 3 --size " + SizeText(size)),
        name);
  }
  // Other chroma layouts at odd sizes.
  PlaysToTheEndWithEveryChain(
      playback::MakeClip("interlaced_422_721x487.mpg",
                         "--video mpeg2 --interlaced --pix-fmt yuv422p --frames 3 --size 721x487"),
      "4:2:2 721x487");
  PlaysToTheEndWithEveryChain(
      playback::MakeClip("interlaced_444_722x484.mkv",
                         "--video h264 --interlaced --pix-fmt yuv444p --frames 3 --size 722x484"),
      "4:4:4 722x484");
  // Progressive pictures at the heights 2 mod 4 of real recordings, where the old filter wrote
  // out of bounds.
  const TSize progressive[] = {{480, 270}, {350, 290}, {720, 574}, {1920, 1078}};
  for (const TSize& size : progressive) {
    const std::string name = "progressive_" + SizeText(size) + ".mp4";
    PlaysToTheEndWithEveryChain(
        playback::MakeClip(name, "--video h264 --frames 3 --size " + SizeText(size)), name);
  }
}

// Waits for the window to show picture; answers the last one read.
int64_t AwaitShown(playback::TTestWindow& window, int64_t picture) {
  framecode::TReading reading;
  playback::WaitUntil(
      [&] { return (reading = window.ReadFrame()).Readable && reading.Frame == picture; },
      kPlayTimeoutMs);
  return reading.Frame;
}

// Opens the clip paused and takes the snapshot of its first picture, or of picture after an
// exact seek there; *first is the picture the paused open showed.
std::vector<uint8_t> PausedSnapshot(const std::string& clip, const char* chain, int64_t picture,
                                    int64_t* first) {
  playback::TTestWindow window(320, 240);
  playback::TRecorder recorder(Player());
  Player().SetVideoFilters(chain);
  Player().SetAccurateSeek(true);
  EXPECT_TRUE(Player().Open(rtl::Utf8ToWide(clip), window.Id(), true)) << Player().LastError();
  framecode::TReading reading;
  EXPECT_TRUE(
      playback::WaitUntil([&] { return (reading = window.ReadFrame()).Readable; }, kPlayTimeoutMs))
      << reading.Reason;
  *first = reading.Frame;
  if (picture) {
    Player().Seek(picture * 40000, 0, true);
    EXPECT_EQ(picture, AwaitShown(window, picture));
  }
  std::vector<uint8_t> pixels;
  int64_t position = -1;
  if (const rtl::TBitmap* snapshot = Player().GetSnapshot(&position)) {
    const uint8_t* bits = snapshot->Bits();
    pixels.assign(bits, bits + snapshot->BytesPerLine() * snapshot->Height());
  }
  Player().Stop(true);
  EXPECT_TRUE(recorder.WaitForState(psStop, kPlayTimeoutMs));
  return pixels;
}

// 1-pixel hairlines across a moving box, in camera-like noise: the snapshot with deinterlacing
// on is the one without it, bit for bit, and the paused open shows its first picture at once.
TEST(DeinterlacePlaybackTest, ProgressivePictureIsShownAndSavedAsWithoutDeinterlacing) {
  const std::string clip = playback::MakeClip("progressive_hairlines.mp4",
                                              "--video h264 --frames 10 --hairlines --noise 6");
  for (const int64_t picture : {0, 6}) {
    SCOPED_TRACE(picture);
    int64_t plainFirst = -1, deinterlacedFirst = -1;
    const std::vector<uint8_t> plain = PausedSnapshot(clip, "", picture, &plainFirst);
    const std::vector<uint8_t> deinterlaced =
        PausedSnapshot(clip, kDeinterlaceFilter, picture, &deinterlacedFirst);
    EXPECT_EQ(0, plainFirst);
    EXPECT_EQ(0, deinterlacedFirst) << "the first picture of a paused open, at once";
    ASSERT_FALSE(plain.empty());
    EXPECT_TRUE(plain == deinterlaced) << "bit for bit";
  }
}

// The deinterlacer holds each interlaced picture until the next: the first picture of a paused
// open still shows, and so does the last one, after a paused seek to it and after playing to
// the end.
TEST(DeinterlacePlaybackTest, InterlacedClipShowsItsFirstAndLastPicture) {
  const std::string clip =
      playback::MakeClip("interlaced_320x240.mpg", "--video mpeg2 --interlaced --frames 10");
  int64_t first = -1;
  PausedSnapshot(clip, kDeinterlaceFilter, 0, &first);
  EXPECT_EQ(0, first);

  {
    playback::TTestWindow window(320, 240);
    playback::TRecorder recorder(Player());
    Player().SetVideoFilters(kDeinterlaceFilter);
    Player().SetAccurateSeek(true);
    ASSERT_TRUE(Player().Open(rtl::Utf8ToWide(clip), window.Id(), true)) << Player().LastError();
    EXPECT_EQ(0, AwaitShown(window, 0));
    Player().Seek(9 * 40000, 0, true);
    EXPECT_EQ(9, AwaitShown(window, 9)) << "the last picture after a paused seek";
    EXPECT_TRUE(Player().IsPaused());
    Player().Stop(true);
    EXPECT_TRUE(recorder.WaitForState(psStop, kPlayTimeoutMs));
  }

  playback::TTestWindow window(320, 240);
  playback::TRecorder recorder(Player());
  Player().SetVideoFilters(kDeinterlaceFilter);
  ASSERT_TRUE(Player().Open(rtl::Utf8ToWide(clip), window.Id(), false)) << Player().LastError();
  ASSERT_TRUE(recorder.WaitForState(psEnd, kPlayTimeoutMs));
  EXPECT_EQ(9, AwaitShown(window, 9)) << "the last picture after playing to the end";
  Player().Stop(true);
  EXPECT_TRUE(recorder.WaitForState(psStop, kPlayTimeoutMs));
}

}  // namespace
