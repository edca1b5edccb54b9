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

#include "rtl/ThreadAnnotations.h"

namespace rtl {

enum TPixelFormat : uint8_t { pf24bit, pf32bit };
enum TBrushStyle : uint8_t { bsSolid, bsClear };

// The drawing surface of a bitmap: its lock (recursive) and brush.
class KVX_CAPABILITY("mutex") TCanvas {
 public:
  struct TBrush {
    TBrushStyle Style = bsSolid;
  };

  void Lock() KVX_ACQUIRE() { FLock.lock(); }
  bool TryLock() KVX_TRY_ACQUIRE(true) { return FLock.try_lock(); }
  void Unlock() KVX_RELEASE() { FLock.unlock(); }
  TBrush Brush;

 private:
  std::recursive_mutex FLock;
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
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int BytesPerLine() const { return FWidth * kBytesPerPixel; }

  // The first byte of a row (0 = top). A row outside 0..Height()-1 raises rtl::Exception
  // "Scan line index out of range".
  uint8_t* ScanLine(int row);
  const uint8_t* ScanLine(int row) const;
  // The whole buffer, bottom row first.
  uint8_t* Bits() { return FPixels.data(); }
  const uint8_t* Bits() const { return FPixels.data(); }

  TCanvas& Canvas() { return FCanvas; }
  void CanvasLock() KVX_ACQUIRE(FCanvas) { FCanvas.Lock(); }
  void CanvasUnlock() KVX_RELEASE(FCanvas) { FCanvas.Unlock(); }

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

  int FWidth = 0;
  int FHeight = 0;
  std::vector<uint8_t> FPixels;
  TCanvas FCanvas;
};

}  // namespace rtl
