// Keys from the terminal: see TerminalKeys.h.
#include "host/TerminalKeys.h"

#include <poll.h>
#include <unistd.h>

namespace {

// Switches standard input to unbuffered, unechoed mode for the lifetime of one object and turns
// the bytes that have arrived into key names. The flag set by the constructor gates both reading
// and restoring, so without a terminal the object does nothing. Reading first drains the input,
// then decodes it.
constexpr char kEscape = '\033';

struct TKeyName {
  const char* Sequence;
  const char* Name;
};
// Arrow keys as terminals send them (normal and application cursor mode).
constexpr TKeyName kSequences[] = {
    {"\033[A", "Up"},   {"\033[B", "Down"}, {"\033[C", "Right"}, {"\033[D", "Left"},
    {"\033OA", "Up"},   {"\033OB", "Down"}, {"\033OC", "Right"}, {"\033OD", "Left"},
    {"\033[H", "Home"}, {"\033OH", "Home"}, {"\033[1~", "Home"}, {"\033[F", "End"},
    {"\033OF", "End"},  {"\033[4~", "End"},
};

const char* NameOf(char c) {
  switch (c) {
    case ' ':
      return "space";
    case '[':
      return "bracketleft";
    case ']':
      return "bracketright";
    case '.':
      return "period";
    case ',':
      return "comma";
    case '/':
      return "slash";
    case '*':
      return "asterisk";
    case '{':
      return "braceleft";
    case '}':
      return "braceright";
    case '<':
      return "less";
    case '>':
      return "greater";
    case '\x7f':
    case '\b':
      return "BackSpace";  // terminals send DEL or ^H for the key
    case kEscape:
      return "Escape";
    default:
      return nullptr;
  }
}

}  // namespace

TTerminalKeys::TTerminalKeys() {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &FSaved) != 0) return;
  termios raw = FSaved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  // With both at zero, read returns at once with whatever is there, even nothing.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  FActive = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

TTerminalKeys::~TTerminalKeys() {
  if (FActive) tcsetattr(STDIN_FILENO, TCSANOW, &FSaved);
}

std::vector<std::string> TTerminalKeys::Read() {
  std::vector<std::string> keys;
  if (!FActive) return keys;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  std::string bytes;
  char buffer[64];
  while (poll(&input, 1, 0) > 0 && (input.revents & POLLIN)) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    bool matched = false;
    // Sequences are tried before single bytes; otherwise the left arrow would come out as Escape,
    // bracketleft and D.
    for (const TKeyName& key : kSequences) {
      const std::string sequence = key.Sequence;
      // compare shortens its range to the bytes left, so a sequence cut off at the end does not
      // match.
      if (bytes.compare(i, sequence.size(), sequence) == 0) {
        keys.emplace_back(key.Name);
        // One less than the length, since the loop adds one: the four bytes of ESC [ 1 ~ advance i
        // by 3 here.
        i += sequence.size() - 1;
        matched = true;
        break;
      }
    }
    if (matched) continue;
    if (const char* name = NameOf(bytes[i]))
      keys.emplace_back(name);
    else
      keys.emplace_back(1, bytes[i]);
  }
  return keys;
}
