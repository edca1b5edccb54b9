// A fixed 5x7 bitmap font for printable ASCII, the only text the host draws into pictures (the
// snapshot stamp). Pure data and a lookup; any thread.
#pragma once

#include <cstdint>

constexpr int kStampGlyphWidth = 5;
constexpr int kStampGlyphHeight = 7;

// The glyph's columns, left to right; bit 0 of each is the top row. Characters outside printable
// ASCII (control bytes, UTF-8 sequences) get the glyph of '?'.
const uint8_t* StampGlyph(char c);
