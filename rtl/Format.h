// Text formatting of the run-time layer: printf-style Format and the date-time patterns of
// FormatDateTime. Called from any thread (no shared state; local time via localtime_r).
#pragma once

#include <chrono>
#include <cstdarg>
#include <string>
#include <string_view>

namespace rtl {

// printf-style formatting into a std::string; the format is checked by -Wformat.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

using TDateTime = std::chrono::system_clock::time_point;
TDateTime Now();

// Formats t (as local time) by a date-time pattern. Specifiers (case-insensitive):
//   yyyy year in four digits, yy last two digits (y/yyy as yy/yyyy);
//   m/mm month (minutes instead when following an hour specifier), mmm/mmmm month name;
//   d/dd day, ddd/dddd day name; h/hh hour; n/nn minute; s/ss second;
//   z one to three digits / zzz three digits of milliseconds;
//   am/pm and a/p switch the preceding and following hours to the 12-hour clock;
//   '...' and "..." quote literal text; every other character is copied.
std::string FormatDateTime(std::string_view pattern, TDateTime t);

}  // namespace rtl
