// Writes a snapshot (an rtl::TBitmap: BGRA, rows stored bottom-up) as an 8-bit RGB PNG file
// through libpng. Called by the play command on the main thread.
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
void SaveBitmapAsPng(const rtl::TBitmap& bitmap, const std::string& path, const TPngText& text = {});
