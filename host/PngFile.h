// Writes a snapshot (an rtl::TBitmap: BGRA, rows stored bottom-up) as an 8-bit RGB PNG file
// through libpng. Called by the play command on the main thread.
#pragma once

#include <string>

namespace rtl {
class TBitmap;
}

// Raises rtl::Exception naming the file when the bitmap is empty or the file cannot be written
// (a partly written file is removed).
void SaveBitmapAsPng(const rtl::TBitmap& bitmap, const std::string& path);
