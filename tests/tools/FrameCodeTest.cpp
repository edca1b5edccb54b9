// The frame code reader on painted bitmaps: every frame number reads back through flips,
// bottom-up buffers, black borders, halving and X11 images, and damaged or foreign pictures are
// reported as unreadable instead of being guessed.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "MediaReader.h"
#include "tools/framecode/FrameCode.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using kvxtest::Bitmap;

// Halving brings this down to 160 by 120, the smallest picture the reader is given here.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr uint8_t kBackground = 0x70;

Bitmap Painted(int64_t frame, int width = kWidth, int height = kHeight) {
  Bitmap bitmap = Bitmap::Blank(width, height, kBackground);
  framecode::PaintFrameCode(bitmap.pixels.data(), width, height, bitmap.stride, frame);
  return bitmap;
}

// One way a painted picture can reach the reader, with the result expected from it.
struct Transform {
  const char* name;
  std::function<Bitmap(const Bitmap&)> apply;
  // Passed to Read as the buffer's row order. Flipped pixels read with true must come out upright,
  // because the two reversals cancel; the same pixels read with false must be reported as flipped.
  bool bottomUp;
  // The expected reading.Flipped, not an input.
  bool flipped;
};

TEST(FrameCode, ReadsBackThroughFlipsBordersAndScaling) {
  const Transform transforms[] = {
      {"as painted", [](const Bitmap& b) { return b; }, false, false},
      {"flipped", [](const Bitmap& b) { return b.Flipped(); }, false, true},
      {"bottom-up buffer", [](const Bitmap& b) { return b.Flipped(); }, true, false},
      {"letterboxed", [](const Bitmap& b) { return b.Framed(kWidth, 2 * kHeight); }, false, false},
      {"pillarboxed, flipped",
       [](const Bitmap& b) { return b.Flipped().Framed(2 * kWidth, kHeight); }, false, true},
      {"halved", [](const Bitmap& b) { return b.Halved(); }, false, false},
      {"halved inside a screen", [](const Bitmap& b) { return b.Halved().Framed(1920, 1080); },
       false, false},
  };
  // The lowest two numbers, a mixed bit pattern and the largest frame number each go through every
  // transform.
  for (int64_t frame : {int64_t{0}, int64_t{1}, int64_t{0x5A5A5A}, framecode::kMaxFrame}) {
    for (const auto& transform : transforms) {
      SCOPED_TRACE(std::string(transform.name) + ", frame " + std::to_string(frame));
      const auto reading = Read(transform.apply(Painted(frame)), transform.bottomUp);
      ASSERT_TRUE(reading.Readable) << reading.Reason;
      EXPECT_EQ(reading.Frame, frame);
      EXPECT_EQ(reading.Flipped, transform.flipped);
    }
  }
}

TEST(FrameCode, FindsThePictureInsideBlackBorders) {
  // The borders are split evenly: (400 - 320) / 2 = 40 columns on each side and (300 - 240) / 2 =
  // 30 rows above and below.
  const auto reading = Read(Painted(7).Framed(400, 300));
  ASSERT_TRUE(reading.Readable) << reading.Reason;
  EXPECT_EQ(reading.Area.X, 40);
  EXPECT_EQ(reading.Area.Y, 30);
  EXPECT_EQ(reading.Area.Width, kWidth);
  EXPECT_EQ(reading.Area.Height, kHeight);
}

// Rows [top, bottom) of `into` replaced by those of `from`.
Bitmap Spliced(Bitmap into, const Bitmap& from, double top, double bottom) {
  // The bounds are fractions of the height, cut to a whole row before the stride is applied, so a
  // splice never starts inside a row: 0.5 of 240 rows gives row 120. Both bitmaps need the same
  // size and stride, since one pair of offsets serves both.
  const auto begin = static_cast<size_t>(top * into.height) * into.stride;
  const auto end = static_cast<size_t>(bottom * into.height) * into.stride;
  std::copy(from.pixels.begin() + begin, from.pixels.begin() + end, into.pixels.begin() + begin);
  return into;
}

// Averages byte by byte. The sum is computed as int, so 255 + 255 does not wrap before the
// division; 0 and 255 give 127. Both bitmaps must have the same size.
Bitmap Blend(const Bitmap& a, const Bitmap& b) {
  Bitmap mixed = a;
  for (size_t i = 0; i < mixed.pixels.size(); ++i)
    mixed.pixels[i] = static_cast<uint8_t>((a.pixels[i] + b.pixels[i]) / 2);
  return mixed;
}

Bitmap Noise() {
  Bitmap noise = Bitmap::Blank(kWidth, kHeight, 0);
  // The fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (auto& byte : noise.pixels) byte = static_cast<uint8_t>(random());
  return noise;
}

TEST(FrameCode, ReportsPicturesItCannotRead) {
  const Bitmap grey = Bitmap::Blank(kWidth, kHeight, kBackground);
  // The spliced cases change the lower half or the bottom band and keep the top band of frame 5,
  // so one good band must not be enough. Flipping frame 5 moves its top band into the lower half,
  // which gives a picture with two top bands.
  const struct {
    const char* name;
    Bitmap bitmap;
  } cases[] = {
      {"all black", Bitmap::Blank(kWidth, kHeight, 0)},
      {"no code", grey},
      {"noise", Noise()},
      {"two frames blended", Blend(Painted(0), Painted(1))},
      {"bottom band missing", Spliced(Painted(5), grey, framecode::kBottomBand.Top, 1.0)},
      {"bands of different frames", Spliced(Painted(5), Painted(6), 0.5, 1.0)},
      {"both bands marked top", Spliced(Painted(5), Painted(5).Flipped(), 0.5, 1.0)},
      {"one cell inverted",
       [] {
         Bitmap b = Painted(5);
         const int y =
             static_cast<int>((framecode::kTopBand.Top + framecode::kTopBand.Bottom) / 2 * kHeight);
         // Inverts cell 10 over seven rows around the band's middle, colour bytes only; the fourth
         // byte of each pixel stays.
         for (int dy = -3; dy <= 3; ++dy)
           for (int x = 10 * kWidth / framecode::kCells; x < 11 * kWidth / framecode::kCells; ++x)
             for (int c = 0; c < 3; ++c) {
               auto& byte = b.pixels[static_cast<size_t>(y + dy) * b.stride + 4 * x + c];
               byte = static_cast<uint8_t>(255 - byte);
             }
         return b;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reading = Read(c.bitmap);
    EXPECT_FALSE(reading.Readable) << "read frame " << reading.Frame;
    EXPECT_FALSE(reading.Reason.empty());
  }
  EXPECT_FALSE(framecode::ReadFrameCode(nullptr, kWidth, kHeight, 4 * kWidth).Readable);
}

// An XImage over a buffer, laid out as XGetImage returns it for the given visual.
XImage MakeImage(std::vector<uint8_t>& data, int depth, int bitsPerPixel, unsigned long red,
                 unsigned long green, unsigned long blue) {
  // The image only borrows the vector's memory: the vector must outlive it and not be resized, and
  // XDestroyImage must not be called on it, as that would free the buffer.
  XImage image{};
  image.width = kWidth;
  image.height = kHeight;
  image.format = ZPixmap;
  image.data = reinterpret_cast<char*>(data.data());
  image.byte_order = LSBFirst;
  image.bitmap_unit = 32;
  image.bitmap_bit_order = LSBFirst;
  image.bitmap_pad = 32;
  image.depth = depth;
  image.bits_per_pixel = bitsPerPixel;
  // Gives 1280 bytes at 32 bits and 640 at 16. Both are multiples of the 32-bit pad; another width
  // could need padding here.
  image.bytes_per_line = kWidth * bitsPerPixel / 8;
  image.red_mask = red;
  image.green_mask = green;
  image.blue_mask = blue;
  // Comes after the fields are set, because it checks them and installs the pixel functions that
  // XPutPixel calls.
  EXPECT_NE(XInitImage(&image), 0);
  return image;
}

TEST(FrameCode, ReadsX11Grabs) {
  const Bitmap painted = Painted(4242);
  // The painted bytes already lie as blue, green, red, unused, which is what these masks mean in a
  // little-endian 32-bit pixel, so no conversion is needed.
  std::vector<uint8_t> direct = painted.pixels;
  XImage trueColour = MakeImage(direct, 24, 32, 0xFF0000, 0x00FF00, 0x0000FF);
  EXPECT_EQ(framecode::ReadFrameCode(trueColour).Frame, 4242);

  std::vector<uint8_t> packed(static_cast<size_t>(kWidth) * kHeight * 2);
  XImage highColour = MakeImage(packed, 16, 16, 0xF800, 0x07E0, 0x001F);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // Packs to 5, 6 and 5 bits, dropping the low bits of each colour: 0x70 in all three gives
      // 14, 28 and 14, or 0x738E. The code must still read after that loss.
      const uint8_t* p = &painted.pixels[static_cast<size_t>(y) * painted.stride + 4 * x];
      XPutPixel(&highColour, x, y, ((p[2] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[0] >> 3));
    }
  EXPECT_EQ(framecode::ReadFrameCode(highColour).Frame, 4242);
}

}  // namespace
