// TBitmap: bottom-up row addressing and the BMP file format (BITMAPFILEHEADER followed by
// BITMAPINFOHEADER, little-endian fields).
#include "rtl/Bitmap.h"

#include <cstdlib>
#include <cstring>

#include "rtl/Exception.h"
#include "rtl/FileIO.h"

namespace rtl {

namespace {

// Holds a 32-bit picture in one bottom-up buffer and moves it to and from BMP files. Saving builds
// the whole file in memory and hands it over in one write. Loading reads the whole file, has the
// header checked and reduced to a small layout, and converts the rows by that layout alone. The
// copy loops have no bounds checks of their own, so the header check must come first.
constexpr uint16_t kBmpMagic = 0x4D42;  // "BM"
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint16_t kBits32 = 32;
constexpr uint16_t kBits24 = 24;
constexpr int32_t kPixelsPerMeter96Dpi = 3780;
constexpr uint8_t kOpaque = 255;
constexpr size_t kMaxBmpSize = size_t{1} << 32;
// The masks of a 32-bit BI_BITFIELDS file laid out as B, G, R, A bytes.
constexpr uint32_t kRedMask = 0x00FF0000, kGreenMask = 0x0000FF00, kBlueMask = 0x000000FF;

// The bytes go out in the machine's own order, which matches the file's little-endian fields on a
// little-endian machine.
void Put16(std::string& out, uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); }
void Put32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

// Copies instead of casting a pointer, because header fields lie at unaligned offsets such as 10
// or 18. There is no bounds check: the caller must know that at plus the size of T lies within
// data.
template <class T>
T Get(const std::string& data, size_t at) {
  T v{};
  std::memcpy(&v, data.data() + at, sizeof v);
  return v;
}

[[noreturn]] void RaiseLoadError(const std::string& path, const std::string& reason) {
  throw Exception("Cannot load bitmap " + path + ": " + reason);
}

// The fields of a BMP header that the reader needs.
struct TBmpLayout {
  int width = 0;
  int height = 0;
  bool topDown = false;
  int bitCount = 0;
  size_t pixelOffset = 0;
  size_t rowStride = 0;
};

// Checks the header and returns a layout whose rows all lie inside data. The size test comes first
// because the field reads after it rely on 54 bytes being present.
TBmpLayout ParseHeader(const std::string& data, const std::string& path) {
  if (data.size() < kFileHeaderSize + kInfoHeaderSize || Get<uint16_t>(data, 0) != kBmpMagic)
    RaiseLoadError(path, "not a BMP file");
  uint32_t infoSize = Get<uint32_t>(data, kFileHeaderSize);
  // Longer info headers pass too, since their first 40 bytes hold the same fields.
  if (infoSize < kInfoHeaderSize) RaiseLoadError(path, "unsupported BMP header");
  TBmpLayout layout;
  int32_t width = Get<int32_t>(data, kFileHeaderSize + 4);
  int32_t height = Get<int32_t>(data, kFileHeaderSize + 8);
  layout.bitCount = Get<uint16_t>(data, kFileHeaderSize + 14);
  uint32_t compression = Get<uint32_t>(data, kFileHeaderSize + 16);
  layout.pixelOffset = Get<uint32_t>(data, 10);
  if (layout.bitCount != kBits32 && layout.bitCount != kBits24)
    RaiseLoadError(path, "only 24- and 32-bit pictures are supported");
  // The three masks follow the 40-byte header, at offsets 54, 58 and 62. The length test stands
  // before the reads so that a short file is refused and not read past its end.
  bool standardFields = compression == kBiBitfields && layout.bitCount == kBits32 &&
                        data.size() >= kFileHeaderSize + kInfoHeaderSize + 12 &&
                        Get<uint32_t>(data, kFileHeaderSize + kInfoHeaderSize) == kRedMask &&
                        Get<uint32_t>(data, kFileHeaderSize + kInfoHeaderSize + 4) == kGreenMask &&
                        Get<uint32_t>(data, kFileHeaderSize + kInfoHeaderSize + 8) == kBlueMask;
  if (compression != kBiRgb && !standardFields)
    RaiseLoadError(path, "compressed pictures are not supported");
  // INT32_MIN is ruled out before std::abs, as its positive counterpart does not fit an int32_t.
  if (width < 0 || height == INT32_MIN || width > TBitmap::kMaxDimension ||
      std::abs(height) > TBitmap::kMaxDimension)
    RaiseLoadError(path, "picture size out of range");
  layout.width = width;
  // A negative height marks a file whose first row is the top one; from here on the height is
  // positive.
  layout.topDown = height < 0;
  layout.height = std::abs(height);
  size_t rowBytes = static_cast<size_t>(layout.width) * static_cast<size_t>(layout.bitCount / 8);
  // File rows are padded to a multiple of four bytes: a 24-bit row 5 pixels wide has 15 bytes and
  // takes 16.
  layout.rowStride = (rowBytes + 3) / 4 * 4;
  size_t pixelBytes = layout.rowStride * static_cast<size_t>(layout.height);
  // Comparing with the bytes left after the offset avoids a sum; the first test keeps that
  // subtraction from wrapping below zero.
  if (layout.pixelOffset > data.size() || pixelBytes > data.size() - layout.pixelOffset)
    RaiseLoadError(path, "file is truncated");
  return layout;
}

}  // namespace

// The size is checked before a field changes, so a refused call leaves the bitmap intact. Pointers
// got earlier from ScanLine or Bits must be fetched again afterwards, as the buffer may move.
void TBitmap::SetSize(int width, int height) {
  if (width < 0 || height < 0 || width > kMaxDimension || height > kMaxDimension)
    throw Exception("Invalid bitmap size " + std::to_string(width) + " x " +
                    std::to_string(height));
  FWidth = width;
  FHeight = height;
  FPixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * kBytesPerPixel, 0);
}

size_t TBitmap::RowOffset(int row) const {
  if (row < 0 || row >= FHeight) throw Exception("Scan line index out of range");
  // With 3 rows of 2 pixels, row 0 starts at byte 16 and row 2 at byte 0.
  return static_cast<size_t>(FHeight - 1 - row) * static_cast<size_t>(BytesPerLine());
}

uint8_t* TBitmap::ScanLine(int row) { return FPixels.data() + RowOffset(row); }
const uint8_t* TBitmap::ScanLine(int row) const { return FPixels.data() + RowOffset(row); }

// The canvas stays this bitmap's own: neither its brush nor its lock is copied, and the lock is
// not taken here.
void TBitmap::Assign(const TBitmap& source) {
  if (&source == this) return;
  FWidth = source.FWidth;
  FHeight = source.FHeight;
  FPixels = source.FPixels;
}

void TBitmap::SaveToFile(const std::string& path) const {
  uint32_t imageSize = static_cast<uint32_t>(FPixels.size());
  std::string out;
  out.reserve(kFileHeaderSize + kInfoHeaderSize + FPixels.size());
  Put16(out, kBmpMagic);
  Put32(out, kFileHeaderSize + kInfoHeaderSize + imageSize);
  Put32(out, 0);  // reserved
  Put32(out, kFileHeaderSize + kInfoHeaderSize);
  Put32(out, kInfoHeaderSize);
  Put32(out, static_cast<uint32_t>(FWidth));
  Put32(out, static_cast<uint32_t>(FHeight));  // positive: bottom-up, as stored
  Put16(out, 1);                               // planes
  Put16(out, kBits32);
  Put32(out, kBiRgb);
  Put32(out, imageSize);
  Put32(out, kPixelsPerMeter96Dpi);
  Put32(out, kPixelsPerMeter96Dpi);
  Put32(out, 0);  // colours used
  Put32(out, 0);  // important colours
  // The buffer can go out in one piece: its rows are already in file order, and at 4 bytes a pixel
  // they need no padding.
  out.append(reinterpret_cast<const char*>(FPixels.data()), FPixels.size());
  WriteFileAtomic(path, out);
}

void TBitmap::LoadFromFile(const std::string& path) {
  std::string data, error;
  TReadStatus status = ReadFileText(path, data, error, kMaxBmpSize);
  if (status == rsMissing) RaiseLoadError(path, "file not found");
  if (status == rsFailed) RaiseLoadError(path, error);
  TBmpLayout layout = ParseHeader(data, path);
  // The picture is built in a local buffer and the members change only after the last row, so an
  // exception on the way leaves the old picture in place.
  std::vector<uint8_t> pixels(static_cast<size_t>(layout.width) *
                              static_cast<size_t>(layout.height) * kBytesPerPixel);
  size_t bytesPerLine = static_cast<size_t>(layout.width) * kBytesPerPixel;
  for (int fileRow = 0; fileRow < layout.height; ++fileRow) {
    // Our rows are bottom-up like the usual file; a top-down file is flipped while copying.
    int storedRow = layout.topDown ? layout.height - 1 - fileRow : fileRow;
    const uint8_t* src = reinterpret_cast<const uint8_t*>(data.data()) + layout.pixelOffset +
                         layout.rowStride * static_cast<size_t>(fileRow);
    uint8_t* dst = pixels.data() + bytesPerLine * static_cast<size_t>(storedRow);
    if (layout.bitCount == kBits32) {
      // Four-byte pixels already have the stored layout, so the row is copied whole, with the
      // fourth byte as the file has it.
      std::memcpy(dst, src, bytesPerLine);
      continue;
    }
    for (int x = 0; x < layout.width; ++x) {
      // Only B, G and R come from the file; row padding is never read, because src is set afresh
      // from the stride for each row.
      std::memcpy(dst + x * kBytesPerPixel, src + x * 3, 3);
      dst[x * kBytesPerPixel + 3] = kOpaque;
    }
  }
  FWidth = layout.width;
  FHeight = layout.height;
  FPixels = std::move(pixels);
}

}  // namespace rtl
