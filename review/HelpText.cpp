// The help texts' layout: see HelpText.h.
#include "review/HelpText.h"

#include <algorithm>

namespace {

// The byte offset of the character at column, or line.size() when the line is shorter.
size_t OffsetOfColumn(const std::string& line, size_t column) {
  size_t seen = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
    if (seen++ == column) return i;
  }
  return line.size();
}

// Where a continuation of line starts: the table row's second column, else the first
// character's column (all help text before it is ASCII spaces and names).
size_t HangingIndent(const std::string& line) {
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return 0;
  if (first > 0) {
    const size_t gap = line.find("  ", first);
    if (gap != std::string::npos) {
      const size_t second = line.find_first_not_of(' ', gap);
      if (second != std::string::npos) return HelpColumns(line.substr(0, second));
    }
  }
  return first;
}

void WrapLine(const std::string& line, size_t width, std::string& out) {
  const size_t indent = HangingIndent(line);
  std::string rest = line;
  while (HelpColumns(rest) > width) {
    // The last space at or before the width, past the indent; else the first one after the word
    // that does not fit. Each round takes at least one word off, so the loop ends.
    const size_t floor = OffsetOfColumn(rest, indent);
    const size_t limit = OffsetOfColumn(rest, width);
    size_t cut = rest.rfind(' ', limit);
    if (cut == std::string::npos || cut <= floor) cut = rest.find(' ', std::max(limit, floor + 1));
    if (cut == std::string::npos) break;
    size_t end = cut;
    while (end > 0 && rest[end - 1] == ' ') --end;
    out += rest.substr(0, end) + "\n";
    const size_t next = rest.find_first_not_of(' ', cut);
    if (next == std::string::npos) return;
    rest = std::string(indent, ' ') + rest.substr(next);
  }
  out += rest + "\n";
}

}  // namespace

size_t HelpColumns(const std::string& line) {
  size_t count = 0;
  for (unsigned char c : line) count += (c & 0xC0) != 0x80;
  return count;
}

std::string WrapHelpText(const std::string& text, size_t width) {
  std::string out;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    WrapLine(text.substr(from, end - from), width, out);
    if (last) out.pop_back();  // the text's last line had no line end
    from = end + 1;
  }
  return out;
}

std::string WrappedUsage(const std::string& head, const std::string& arguments, size_t width) {
  const std::string indent(HelpColumns(head) + 1, ' ');
  std::string text = head, line = head;
  size_t from = 0;
  while (from < arguments.size()) {
    size_t next = arguments.find(" [", from + 1);
    if (next == std::string::npos) next = arguments.size();
    const std::string part = arguments.substr(from, next - from);
    const std::string word = part.front() == ' ' ? part.substr(1) : part;
    // A synopsis of several forms, one a line: the width counts from the last line's start.
    const std::string wordHead = word.substr(0, word.find('\n'));
    if (HelpColumns(line) + 1 + HelpColumns(wordHead) > width && line != head) {
      text += "\n" + indent + word;
      line = indent + word;
    } else {
      text += " " + word;
      line += " " + word;
    }
    if (const size_t lineEnd = line.rfind('\n'); lineEnd != std::string::npos)
      line = line.substr(lineEnd + 1);
    from = next;
  }
  return text;
}
