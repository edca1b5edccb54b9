// printf-style Format and the FormatDateTime pattern interpreter.
#include "rtl/Format.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <vector>

namespace rtl {

namespace {

// Turns values into text in two ways. FormatV lets vsnprintf measure the result and repeats the
// call only when the first buffer was too small. FormatDateTime breaks the time down into local
// fields and lets a TDateTimeWriter walk the pattern from left to right, one quoted text, am/pm
// mark or run of equal letters per step. Two facts outlive a step: whether the pattern uses the
// 12-hour clock, settled before the walk starts, and whether an hour came last, which decides what
// m means.
constexpr size_t kInitialRoom = 256;
constexpr int kMillisPerSecond = 1000;
constexpr int kHoursPerHalfDay = 12;
constexpr int kCenturyYears = 100;
constexpr int kTmYearBase = 1900;

const char* const kShortMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonthNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};
const char* const kShortDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// The broken-down local time of t with its milliseconds.
struct TLocalTime {
  std::tm tm{};
  int millis = 0;
};

TLocalTime ToLocal(TDateTime t) {
  using namespace std::chrono;
  auto sinceEpoch = duration_cast<milliseconds>(t.time_since_epoch());
  // floor rounds down for times before 1970 too, so millis stays within 0 to 999: -1 ms becomes
  // second -1 with 999 ms.
  auto secs = floor<seconds>(sinceEpoch);
  TLocalTime lt;
  lt.millis = static_cast<int>((sinceEpoch - secs).count());
  std::time_t tt = static_cast<std::time_t>(secs.count());
  localtime_r(&tt, &lt.tm);
  return lt;
}

// Number of consecutive characters equal to text[at], ignoring case.
size_t RunLength(std::string_view text, size_t at) {
  size_t n = 1;
  char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
  while (at + n < text.size() && std::tolower(static_cast<unsigned char>(text[at + n])) == c) ++n;
  return n;
}

// Only text is lowered, so what must be given in lower case. at must not exceed the text's size,
// or the subtraction wraps around.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view what) {
  if (text.size() - at < what.size()) return false;
  for (size_t i = 0; i < what.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != what[i]) return false;
  return true;
}

// digits is a minimum width: 7 with 2 digits gives "07", while 123 with 2 digits stays "123".
void AppendNumber(std::string& out, int value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", digits, value);
  out += buf;
}

// True when the pattern holds an am/pm or a/p specifier anywhere outside quotes.
bool UsesTwelveHourClock(std::string_view pattern) {
  // This needs a pass of its own because the hour is usually written before the am/pm mark is
  // reached: "h:nn am/pm" at 15:04 must start with 3.
  char quote = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (StartsWithNoCase(pattern, i, "am/pm") || StartsWithNoCase(pattern, i, "a/p")) {
      return true;
    }
  }
  return false;
}

// Renders one pattern into text; holds the state that the pattern's tokens share.
class TDateTimeWriter {
 public:
  TDateTimeWriter(std::string_view pattern, const TLocalTime& lt)
      : FPattern(pattern), FLt(lt), FTwelveHour(UsesTwelveHourClock(pattern)) {}

  std::string Run() {
    while (FAt < FPattern.size()) Step();
    // Moves the result out, so a writer is good for one run.
    return std::move(FOut);
  }

 private:
  void Step() {
    char c = FPattern[FAt];
    char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '\'' || c == '"') return Quoted(c);
    if (lower == 'a' && AmPm()) return;
    size_t run = RunLength(FPattern, FAt);
    switch (lower) {
      case 'y':
        Year(run);
        break;
      case 'm':
        Month(run);
        break;
      case 'd':
        Day(run);
        break;
      case 'h':
        Hour(run);
        break;
      case 'n':
        Number(FLt.tm.tm_min, run);
        break;
      case 's':
        Number(FLt.tm.tm_sec, run);
        break;
      case 'z':
        AppendNumber(FOut, FLt.millis, run >= 3 ? 3 : 1);
        break;
      default:
        FOut.append(FPattern.substr(FAt, run));
        break;
    }
    FAfterHour = lower == 'h' || (FAfterHour && lower != 'y' && lower != 'm' && lower != 'd' &&
                                  std::isalpha(static_cast<unsigned char>(c)) == 0);
    FAt += run;
  }

  void Quoted(char quote) {
    size_t end = FPattern.find(quote, FAt + 1);
    // An unclosed quote runs to the end of the pattern. FAt then lies one past the size, which
    // still ends the loop in Run.
    if (end == std::string_view::npos) end = FPattern.size();
    FOut.append(FPattern.substr(FAt + 1, end - FAt - 1));
    FAt = end + 1;
  }

  bool AmPm() {
    bool pm = FLt.tm.tm_hour >= kHoursPerHalfDay;
    if (StartsWithNoCase(FPattern, FAt, "am/pm")) {
      // The first letter alone picks the case of the output.
      bool upper = std::isupper(static_cast<unsigned char>(FPattern[FAt])) != 0;
      FOut += pm ? (upper ? "PM" : "pm") : (upper ? "AM" : "am");
      FAt += 5;
      return true;
    }
    if (StartsWithNoCase(FPattern, FAt, "a/p")) {
      bool upper = std::isupper(static_cast<unsigned char>(FPattern[FAt])) != 0;
      FOut += pm ? (upper ? 'P' : 'p') : (upper ? 'A' : 'a');
      FAt += 3;
      return true;
    }
    return false;
  }

  void Number(int value, size_t run) { AppendNumber(FOut, value, run >= 2 ? 2 : 1); }

  void Year(size_t run) {
    int year = FLt.tm.tm_year + kTmYearBase;
    if (run <= 2)
      AppendNumber(FOut, year % kCenturyYears, 2);
    else
      AppendNumber(FOut, year, 4);
  }

  void Month(size_t run) {
    // Only m and mm can mean minutes; mmm and mmmm give the month name even after an hour.
    if (FAfterHour && run <= 2) return Number(FLt.tm.tm_min, run);
    if (run <= 2) return Number(FLt.tm.tm_mon + 1, run);
    FOut += run == 3 ? kShortMonthNames[FLt.tm.tm_mon] : kLongMonthNames[FLt.tm.tm_mon];
  }

  void Day(size_t run) {
    if (run <= 2) return Number(FLt.tm.tm_mday, run);
    FOut += run == 3 ? kShortDayNames[FLt.tm.tm_wday] : kLongDayNames[FLt.tm.tm_wday];
  }

  void Hour(size_t run) {
    int hour = FLt.tm.tm_hour;
    if (FTwelveHour) {
      // Hours 0 and 12 both show as 12, and 15 shows as 3.
      hour %= kHoursPerHalfDay;
      if (hour == 0) hour = kHoursPerHalfDay;
    }
    Number(hour, run);
  }

  std::string_view FPattern;
  // A reference, so the broken-down time must outlive the writer. In FormatDateTime the temporary
  // lasts until Run has returned.
  const TLocalTime& FLt;
  bool FTwelveHour;
  bool FAfterHour = false;  // the last specifier was an hour: m/mm means minutes
  size_t FAt = 0;
  std::string FOut;
};

}  // namespace

std::string FormatV(const char* fmt, va_list args) {
  std::vector<char> buf(kInitialRoom);
  va_list copy;
  // The first vsnprintf uses up the list it is given, so it works on a copy and leaves args for
  // the second call.
  va_copy(copy, args);
  int needed = std::vsnprintf(buf.data(), buf.size(), fmt, copy);
  va_end(copy);
  if (needed < 0) return std::string();
  // needed does not count the terminating zero: a text of 256 characters does not fit the initial
  // 256 bytes and gets 257.
  if (static_cast<size_t>(needed) >= buf.size()) {
    buf.resize(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, args);
  }
  return std::string(buf.data(), static_cast<size_t>(needed));
}

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string result = FormatV(fmt, args);
  va_end(args);
  return result;
}

TDateTime Now() { return std::chrono::system_clock::now(); }

std::string FormatDateTime(std::string_view pattern, TDateTime t) {
  return TDateTimeWriter(pattern, ToLocal(t)).Run();
}

}  // namespace rtl
