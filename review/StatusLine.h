// Both players' status line on a terminal: its parts fitted to the terminal's width, so that it
// never wraps (a wrapped line cannot be redrawn in place: every refresh would add a line). Pure
// functions, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One part of the line, in the order shown. Parts with a higher DropRank are dropped first when
// the line is too wide; rank 0 is never dropped (only cut at the end).
struct TStatusPart {
  std::string Text;
  int DropRank = 0;
};

// The parts joined by two spaces, leaving out the parts of the highest rank until the line fits
// width columns, then cut to width. The texts are ASCII: one byte is one column.
std::string FitStatusLine(const std::vector<TStatusPart>& parts, size_t width);

// The columns of the terminal on descriptor (TIOCGWINSZ), else those COLUMNS says, else 80.
size_t TerminalColumns(int descriptor);
