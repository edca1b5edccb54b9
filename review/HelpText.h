// The layout of the programs' help texts (kinovex-host's and every tool's --help): lines longer
// than a terminal of 80 columns are broken at spaces. Pure functions, any thread.
#pragma once

#include <string>

// The widest help line: one column short of 80, so that a terminal of 80 never wraps it.
inline constexpr size_t kHelpWidth = 79;

// The length of a line in characters (the help is UTF-8).
size_t HelpColumns(const std::string& line);

// text with every line wider than width broken at its last spaces that fit. A continuation lines
// up under the line's text: under the second column of a table row ("  --name VALUE  what it
// does", the columns two or more spaces apart), else under the line's first character. A word
// wider than the room left stays whole on a line of its own. Lines that fit are kept as they are.
std::string WrapHelpText(const std::string& text, size_t width = kHelpWidth);

// "HEAD ARGUMENTS" as a usage line, broken between the synopsis's bracketed parts so that no line
// passes width; continuation lines line up under the first argument.
std::string WrappedUsage(const std::string& head, const std::string& arguments,
                         size_t width = kHelpWidth);
