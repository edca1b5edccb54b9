// Format and FormatDateTime: the patterns the system formats dates and log times with; the
// clock and progress texts of status lines.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "rtl/ClockText.h"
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
  const TPatternCase cases[] = {
      {"yyyy.mm.dd", "2024.03.05"},           {"hh:nn:ss.zzz", "07:08:09.045"},
      {"hh:nn:ss zzz", "07:08:09 045"},       {"dd.mm.yyyy hh:nn:ss", "05.03.2024 07:08:09"},
      {"d/m/yy h:n:s", "5/3/24 7:8:9"},       {"hh:mm", "07:08"},  // mm after an hour: minutes
      {"YYYY-MM-DD", "2024-03-05"},                                // case-insensitive
      {"'day' d \"of\" mmm", "day 5 of Mar"}, {"dddd mmmm", "Tuesday March"},
      {"'unterminated", "unterminated"},      {"", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(rtl::FormatDateTime(c.pattern, SampleTime()), c.expected) << c.pattern;
}

TEST(FormatDateTimeClockTest, TwelveHourClock) {
  EXPECT_EQ(rtl::FormatDateTime("h:nn am/pm", SampleTime(19)), "7:08 pm");
  EXPECT_EQ(rtl::FormatDateTime("hh A/P", SampleTime(0)), "12 A");
}

TEST(ClockTextTest, PositionsReadAsClocksAndBars) {
  EXPECT_EQ(rtl::ClockText(0), "0:00");
  EXPECT_EQ(rtl::ClockText(59), "0:59");
  EXPECT_EQ(rtl::ClockText(3599), "59:59");
  EXPECT_EQ(rtl::ClockText(3600), "1:00:00");  // hours once there are any
  EXPECT_EQ(rtl::ClockText(-5), "-0:05");
  EXPECT_EQ(rtl::ExactClockText(751400000), "12:31.400");
  EXPECT_EQ(rtl::ExactClockText(-1500000), "-0:01.500");  // the sign once, before the minutes
  EXPECT_EQ(rtl::ProgressBarText(0.5, 4), "[##--]  50%");
  EXPECT_EQ(rtl::ProgressBarText(2.0, 2), "[##] 100%");  // clamped, as are NaN and below 0
  EXPECT_EQ(rtl::ProgressBarText(std::nan(""), 2), "[--]   0%");
}

}  // namespace
