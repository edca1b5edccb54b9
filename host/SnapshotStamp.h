// Burns a readable label (the movie's name and the picture's position) into the top-left corner
// of a snapshot before it is written: light text on a dark box, drawn twice as large on pictures
// wider than kStampLargeFrom. Called by the play command on the main thread.
#pragma once

#include <string>

namespace rtl {
class TBitmap;
}

constexpr int kStampLargeFrom = 1000;  // picture width from which the label is scaled 2x

// The pixels the label covered, from the picture's top-left corner.
struct TStampBox {
  int Width = 0;
  int Height = 0;
};

// Draws NAME, two spaces and PLACE; a name too long for the picture is cut (ending in "...") so
// the label stays inside it, and on a picture too narrow even for PLACE the label is cut at the
// right. Nothing is drawn into an empty bitmap.
TStampBox StampSnapshot(rtl::TBitmap& bitmap, const std::string& name, const std::string& place);
