// The help texts' layout: long lines broken at spaces under their text's column, lines that fit
// kept, and usage lines broken between their bracketed parts.
#include <gtest/gtest.h>

#include "review/HelpText.h"

namespace {

// Checks two text wrappers against tables of input, width and exact output. WrapHelpText takes
// finished help text and picks the column for continued lines from the text itself; WrappedUsage
// takes a head and its parts and breaks just before a bracketed part. In both, a piece too wide
// for the room is left whole.
TEST(HelpText, LongLinesBreakUnderTheirTextsColumn) {
  const struct {
    const char* why;
    const char* text;
    size_t width;
    const char* wrapped;
  } cases[] = {
      {"a line that fits is kept, spaces and all", "  a    b  ", 10, "  a    b  "},
      {"prose continues at the margin", "one two three four", 9, "one two\nthree\nfour"},
      {"a table row continues under its second column", "  --name X  aa bb cc dd", 18,
       "  --name X  aa bb\n            cc dd"},
      {"an indented line without columns continues under its first word", "  aa bb cc dd", 8,
       "  aa bb\n  cc dd"},
      {"the break never falls inside the first column", "  --a b  cc dd", 9,
       "  --a b  cc\n         dd"},
      {"a word wider than the room stays whole", "ab cdefghijk lm", 5, "ab\ncdefghijk\nlm"},
      {"characters are counted, not bytes", "\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9", 6,
       "\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9"},
      {"every line on its own, the last line end kept", "aa bb\n\ncc dd\n", 3,
       "aa\nbb\n\ncc\ndd\n"},
      {"spaces at a break are dropped", "aa    bb", 4, "aa\nbb"},
  };
  // In the table row the second column starts at 12, and "aa bb" ends at 17. Adding " cc" would
  // make 20, past the width of 18, so "cc dd" moves down with 12 spaces before it.
  for (const auto& c : cases) EXPECT_EQ(WrapHelpText(c.text, c.width), c.wrapped) << c.why;
}

TEST(HelpText, UsageLinesBreakBetweenBracketedParts) {
  // The first line is exactly 21 wide, so the limit itself still fits. The continuation is
  // indented by 9, the head's 8 characters and one space.
  EXPECT_EQ(WrappedUsage("usage: t", "FILE [--a X] [--b Y]", 21),
            "usage: t FILE [--a X]\n         [--b Y]");
  EXPECT_EQ(WrappedUsage("usage: t", "A_LONG_FILE [--a]", 10),
            "usage: t A_LONG_FILE\n         [--a]")
      << "the first part stays on the head's line even when it does not fit";
  EXPECT_EQ(WrappedUsage("usage: t", "FILE [--a X]", 80), "usage: t FILE [--a X]");
  EXPECT_EQ(WrappedUsage("usage: t", "A [--x]\n       t B [--long-option VALUE]", 24),
            "usage: t A [--x]\n       t B\n         [--long-option VALUE]")
      << "a synopsis of several lines counts each line's width from its own start";
}

}  // namespace
