// Both players' snapshots as PNG files: an rtl::TBitmap (BGRA, rows stored bottom-up) written as
// an 8-bit RGB PNG through libpng, and read back (for whoever checks a snapshot's picture).
// Any thread; each call works on its own file.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace rtl {
class TBitmap;
}

// Keyword and UTF-8 text pairs, written as uncompressed international text chunks (iTXt).
using TPngText = std::vector<std::pair<std::string, std::string>>;

// Raises rtl::Exception naming the file when the bitmap is empty or the file cannot be written
// (a partly written file is removed).
void SaveBitmapAsPng(const rtl::TBitmap& bitmap, const std::string& path,
                     const TPngText& text = {});

// Reads a PNG file of any colour type into bitmap (alpha 255 where the file has none). Raises
// rtl::Exception naming the file when it is missing or no PNG, leaving the bitmap as it was.
void LoadPngAsBitmap(const std::string& path, rtl::TBitmap& bitmap);
