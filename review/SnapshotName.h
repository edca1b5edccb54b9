// Both players' snapshot files: the name, "clip_HH-MM-SS.png" after the movie's name and the
// second its picture stands in ("clip_HH-MM-SS_2.png" and so on when that file exists), and what
// the PNG says of itself.
#pragma once

#include <cstdint>
#include <string>

#include "review/PngFile.h"

// In folder (empty: the current one), for the picture at exact microseconds (below zero counts
// as the start).
std::string SnapshotPath(const std::string& folder, const std::string& movieFile,
                         int64_t microseconds);

// The PNG's text: the movie and, when the picture's exact time is known (0 or more), that time
// and the picture's number.
TPngText SnapshotText(const std::string& movieFile, int64_t exact, int64_t picture);
