// Format and FormatDateTime: the patterns the system formats dates and log times with.
#include <gtest/gtest.h>

#include <ctime>

#include "rtl/Format.h"

namespace {

// 2024-03-05 07:08:09.045 local time, whatever the machine's time zone.
rtl::TDateTime SampleTime(int hour = 7) {
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = hour;
  tm.tm_min = 8;
  tm.tm_sec = 9;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(45);
}

TEST(FormatTest, PrintfStyleGrowsBeyondFirstBuffer) {
  EXPECT_EQ(rtl::Format("%d.%d.%d.%d", 1, 0, 0, 1), "1.0.0.1");
  EXPECT_EQ(rtl::Format("[%.8X]", 0xABCu), "[00000ABC]");
  std::string longText(1000, 'x');
  EXPECT_EQ(rtl::Format("<%s>", longText.c_str()), "<" + longText + ">");
  EXPECT_EQ(rtl::Format("%s", ""), "");
}

struct TPatternCase {
  const char* pattern;
  const char* expected;
};

TEST(FormatDateTimeTest, RendersPatterns) {
  const TPatternCase cases[] = {{"yyyy.mm.dd", "2024.03.05"},
                                {"hh:nn:ss.zzz", "07:08:09.045"},
                                {"hh:nn:ss zzz", "07:08:09 045"},
                                {"dd.mm.yyyy hh:nn:ss", "05.03.2024 07:08:09"},
                                {"d/m/yy h:n:s", "5/3/24 7:8:9"},
                                {"hh:mm", "07:08"},               // mm after an hour: minutes
                                {"YYYY-MM-DD", "2024-03-05"},     // case-insensitive
                                {"'day' d \"of\" mmm", "day 5 of Mar"},
                                {"dddd mmmm", "Tuesday March"},
                                {"'unterminated", "unterminated"},
                                {"", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(rtl::FormatDateTime(c.pattern, SampleTime()), c.expected) << c.pattern;
}

TEST(FormatDateTimeClockTest, TwelveHourClock) {
  EXPECT_EQ(rtl::FormatDateTime("h:nn am/pm", SampleTime(19)), "7:08 pm");
  EXPECT_EQ(rtl::FormatDateTime("hh A/P", SampleTime(0)), "12 A");
}

}  // namespace
