// TBitmap: bottom-up row addressing and BMP files written and read back, including 24-bit and
// top-down files built here and damaged ones.
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include "rtl/Bitmap.h"
#include "rtl/Exception.h"
#include "TestSupport.h"

namespace {

// Checks TBitmap's memory layout and its BMP reader and writer against files whose bytes are
// known. Append and Bmp24 build a small file field by field, and the damaged cases are copies of
// it with a few bytes changed. Append copies a value in the machine's own byte order, which
// matches the little-endian BMP format on a little-endian host.
template <class T>
void Append(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// A 24-bit BI_RGB file of 3 x 2 pixels; pixel (x, y) of the picture has B=x, G=y, R=0x80.
std::string Bmp24(bool topDown) {
  const int width = 3, height = 2, stride = 12;  // 9 bytes of pixels padded to 12
  std::string out = "BM";
  // Pixels start at 54, after a 14 byte file header and a 40 byte info header; the whole file is
  // 54 + 24 = 78 bytes.
  Append<uint32_t>(out, 54 + stride * height);
  Append<uint32_t>(out, 0);
  Append<uint32_t>(out, 54);
  Append<uint32_t>(out, 40);
  Append<int32_t>(out, width);
  // A negative height is how BMP marks rows stored from the top down.
  Append<int32_t>(out, topDown ? -height : height);
  Append<uint16_t>(out, 1);
  Append<uint16_t>(out, 24);
  for (int i = 0; i < 6; ++i) Append<uint32_t>(out, 0);
  for (int fileRow = 0; fileRow < height; ++fileRow) {
    // In a bottom-up file the first stored row is the picture's last: fileRow 0 gives y = 1.
    int y = topDown ? fileRow : height - 1 - fileRow;
    for (int x = 0; x < width; ++x) out += {static_cast<char>(x), static_cast<char>(y), '\x80'};
    out.append(stride - width * 3, '\0');
  }
  return out;
}

// Per-process names, so that test processes running at once never share a file.
std::string TempPath(const std::string& name) {
  return testing::TempDir() + "/" + std::to_string(getpid()) + "-" + name;
}

TEST(BitmapTest, RowsAreStoredBottomUp) {
  rtl::TBitmap bmp;
  bmp.SetSize(4, 3);
  EXPECT_EQ(bmp.PixelFormat(), rtl::pf32bit);
  EXPECT_EQ(bmp.ScanLine(0), bmp.Bits() + 2 * 16);  // the top row is the last in memory
  EXPECT_EQ(bmp.ScanLine(2), bmp.Bits());
  EXPECT_THROW(bmp.ScanLine(3), rtl::Exception);
  EXPECT_THROW(bmp.ScanLine(-1), rtl::Exception);
  EXPECT_THROW(bmp.SetSize(-1, 2), rtl::Exception);
  // An empty bitmap is allowed, but it has no row 0 to return.
  bmp.SetSize(0, 0);
  EXPECT_THROW(bmp.ScanLine(0), rtl::Exception);
}

TEST(BitmapTest, SavedFileReadsBackAndHasA32BitHeader) {
  rtl::TBitmap bmp;
  bmp.SetSize(5, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) {
      uint8_t* p = bmp.ScanLine(y) + x * 4;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 0x40;
      p[3] = 0xFF;
    }
  std::string path = TempPath("saved.bmp");
  bmp.SaveToFile(path);
  std::string file = kvxtest::ReadFile(path);
  ASSERT_EQ(file.size(), 54u + 5 * 2 * 4);
  EXPECT_EQ(file.substr(0, 2), "BM");
  int32_t height;
  uint16_t bits;
  // Height lies at byte 22 and the bit count at byte 28. Copying them out avoids reading an
  // int32_t from an unaligned address.
  std::memcpy(&height, file.data() + 22, 4);
  std::memcpy(&bits, file.data() + 28, 2);
  EXPECT_EQ(height, 2);  // bottom-up
  EXPECT_EQ(bits, 32);
  EXPECT_EQ(static_cast<uint8_t>(file[54 + 1]), 1);  // first stored row is the bottom one

  rtl::TBitmap back;
  back.LoadFromFile(path);
  ASSERT_EQ(back.Width(), 5);
  ASSERT_EQ(back.Height(), 2);
  EXPECT_EQ(std::memcmp(back.Bits(), bmp.Bits(), 5 * 2 * 4), 0);
  EXPECT_THROW(bmp.SaveToFile(TempPath("missing-folder/x.bmp")), rtl::Exception);
}

TEST(BitmapTest, Loads24BitFilesInBothRowOrders) {
  // Both files hold the same picture, so the checks by ScanLine must give equal results whatever
  // the stored order.
  for (bool topDown : {false, true}) {
    std::string path = TempPath("24.bmp");
    kvxtest::WriteFile(path, Bmp24(topDown));
    rtl::TBitmap bmp;
    bmp.LoadFromFile(path);
    ASSERT_EQ(bmp.Width(), 3);
    ASSERT_EQ(bmp.Height(), 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const uint8_t* p = bmp.ScanLine(y) + x * 4;
        EXPECT_EQ(p[0], x);
        EXPECT_EQ(p[1], y) << "topDown=" << topDown;
        EXPECT_EQ(p[2], 0x80);
        // The file has no fourth byte per pixel; loading fills it with 0xFF.
        EXPECT_EQ(p[3], 0xFF);
      }
  }
}

TEST(BitmapTest, DamagedFilesRaiseAndLeaveTheBitmap) {
  std::string good = Bmp24(false);
  std::string eightBit = good;
  // Byte 28 is the low byte of the bit count, byte 30 the compression field and byte 18 the width.
  // A width of 100000 asks for far more pixel data than the 24 bytes present.
  eightBit[28] = 8;
  std::string rle = good;
  rle[30] = 1;
  std::string huge = good;
  int32_t big = 100000;
  std::memcpy(&huge[18], &big, 4);
  const std::pair<const char*, std::string> files[] = {
      {"empty", ""},       {"text", "hello"}, {"truncated", good.substr(0, good.size() - 1)},
      {"8-bit", eightBit}, {"rle", rle},      {"huge", huge}};
  rtl::TBitmap bmp;
  // The 1 x 1 size is the witness: it must survive each failed load.
  bmp.SetSize(1, 1);
  for (const auto& [name, bytes] : files) {
    std::string path = TempPath(std::string("bad-") + name + ".bmp");
    kvxtest::WriteFile(path, bytes);
    EXPECT_THROW(bmp.LoadFromFile(path), rtl::Exception) << name;
    EXPECT_EQ(bmp.Width(), 1) << name;
  }
  EXPECT_THROW(bmp.LoadFromFile(TempPath("no-such.bmp")), rtl::Exception);
}

}  // namespace
