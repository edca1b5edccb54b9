// TBitmap: the run-time layer's 32-bit picture (pf32bit, bytes B, G, R, A per pixel) handed
// to the video hook and answered by the snapshot. Rows are stored bottom-up in one buffer, as
// the device-independent bitmaps of the original platform: ScanLine(0) is the top row and lies
// at the end of the buffer. The canvas lock serialises drawing between threads; the pixel
// buffer itself is not guarded otherwise (the owner decides who touches it when).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace rtl {

enum TPixelFormat { pf24bit, pf32bit };
enum TBrushStyle { bsSolid, bsClear };

// The drawing surface of a bitmap: its lock and brush.
class TCanvas {
 public:
  struct TBrush {
    TBrushStyle Style = bsSolid;
  };

  void Lock() { lock_.lock(); }
  bool TryLock() { return lock_.try_lock(); }
  void Unlock() { lock_.unlock(); }
  TBrush Brush;

 private:
  std::recursive_mutex lock_;
};

class TBitmap {
 public:
  static constexpr int kBytesPerPixel = 4;

  TBitmap() = default;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  TPixelFormat PixelFormat() const { return pf32bit; }
  // Sets the size; the content is cleared to transparent black. A negative size or one
  // beyond kMaxDimension raises rtl::Exception.
  void SetSize(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  int BytesPerLine() const { return width_ * kBytesPerPixel; }

  // The first byte of a row (0 = top). A row outside 0..Height()-1 raises rtl::Exception
  // "Scan line index out of range".
  uint8_t* ScanLine(int row);
  const uint8_t* ScanLine(int row) const;
  // The whole buffer, bottom row first.
  uint8_t* Bits() { return pixels_.data(); }
  const uint8_t* Bits() const { return pixels_.data(); }

  TCanvas& Canvas() { return canvas_; }
  void CanvasLock() { canvas_.Lock(); }
  void CanvasUnlock() { canvas_.Unlock(); }

  // Copies size and pixels of another bitmap.
  void Assign(const TBitmap& source);

  // Writes a 32-bit BMP file (bottom-up, uncompressed); raises rtl::Exception on failure.
  void SaveToFile(const std::string& path) const;
  // Reads an uncompressed 32- or 24-bit BMP file (bottom-up or top-down; 24-bit pixels get
  // alpha 255). Raises rtl::Exception for a missing, damaged or unsupported file, leaving the
  // bitmap as it was.
  void LoadFromFile(const std::string& path);

  static constexpr int kMaxDimension = 32768;

 private:
  size_t RowOffset(int row) const;

  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> pixels_;
  TCanvas canvas_;
};

}  // namespace rtl
