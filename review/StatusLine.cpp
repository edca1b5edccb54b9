// The status line's fitting: see StatusLine.h.
#include "review/StatusLine.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <optional>

#include "rtl/SysUtils.h"

namespace {

// Fits a status line by joining its parts, dropping one part at a time and joining again until the
// text is short enough. Which parts remain is held in a list of flags parallel to the parts, so
// their order never changes.
constexpr const char* kPartSeparator = "  ";
constexpr size_t kDefaultColumns = 80;

std::string Joined(const std::vector<TStatusPart>& parts, const std::vector<bool>& kept) {
  std::string line;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Empty parts are skipped before the separator is added, so they leave no double gap.
    if (!kept[i] || parts[i].Text.empty()) continue;
    if (!line.empty()) line += kPartSeparator;
    line += parts[i].Text;
  }
  return line;
}

}  // namespace

std::string FitStatusLine(const std::vector<TStatusPart>& parts, size_t width) {
  std::vector<bool> kept(parts.size(), true);
  std::string line = Joined(parts, kept);
  while (line.size() > width) {
    // The kept part of the highest rank goes (the last such part first).
    int highest = 0;
    size_t drop = parts.size();
    // Ranks 2, 1, 2 lose the third part, then the first, then the second.
    for (size_t i = 0; i < parts.size(); ++i)
      if (kept[i] && parts[i].DropRank > 0 && parts[i].DropRank >= highest) {
        highest = parts[i].DropRank;
        drop = i;
      }
    // Only rank 0 parts are left; without this exit the loop would never end.
    if (drop == parts.size()) break;
    kept[drop] = false;
    line = Joined(parts, kept);
  }
  if (line.size() > width) line.resize(width);
  return line;
}

size_t TerminalColumns(int descriptor) {
  winsize size{};
  if (ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const std::optional<int64_t> columns = rtl::TryStrToInt64(rtl::GetEnv("COLUMNS"));
  if (columns && *columns > 0) return static_cast<size_t>(*columns);
  return kDefaultColumns;
}
