#include "roller/date_roll.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

struct roll_case {
  const char* loaded;  // the date line as the load leaves it
  const char* rolled;  // the date line afterwards
};

TEST(RollDate, CalendarSteps) {
  const roll_case cases[] = {
      {"123189\n", "010190\n"},  // year end
      {"123199\n", "010100\n"},  // the year wraps to 00
      {"022889\n", "030189\n"},  {"022888\n", "022988\n"},
      {"022988\n", "030188\n"},  {"022800\n", "022900\n"},  // 00 is a leap year
      {"043089\n", "050189\n"},  {"063089\n", "070189\n"},
      {"093089\n", "100189\n"},  {"113089\n", "120189\n"},
      {"013189\n", "020189\n"},  {"071589\n", "071689\n"},
      {"1231\n", "010101\n"},    // the year piece starts at the line end
      {"139989\n", "010190\n"},  // out of range: day 100, month 14, next year
      {"133089\n", "013190\n"},  // a month out of range has 31 days
      {" 11589\n", "011689\n"},  // a leading space is skipped
      {"12311989", "010120\n"},  // ten characters loaded without a line end
      {"\t1\t2\t3\n", "010303\n"},
      {"-5-5-5\n", "0-50-40-5\n"},  // negative values keep their '0'
      {"02290-\n", "030100\n"},  // a year of '-' alone reads 0
      {"0228-1\n", "03010-1\n"},  // -1 mod 4 is -1: not a leap year
      {"0228-4\n", "02290-4\n"},
      {"9999\n", "010101\n"},
      {"x\n", "000100\n"},
      {"1\n", "010100\n"},       // day and year start at or past the end
  };
  for (const roll_case& c : cases) {
    event_record entry{};
    std::strcpy(entry.date_line, c.loaded);
    std::strcpy(entry.short_line, "S\n");
    std::strcpy(entry.long_line, "L\n");
    testing::internal::CaptureStdout();
    roll_date(entry);
    std::string report = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(entry.date_line, c.rolled) << c.loaded;
    EXPECT_EQ(report, std::string(c.loaded) + " is now " + c.rolled);
    EXPECT_STREQ(entry.short_line, "S\n");
    EXPECT_STREQ(entry.long_line, "L\n");
  }
}

TEST(RollDate, BlankEntriesLeaveNoTrace) {
  event_table table{};
  const char* lines[EVENT_COUNT] = {"010190\n", "\n", "   \t\n", "",
                                    "123189\n", "\n", "\n", "\n",
                                    "\n", "\n", "\n", "022800\n"};
  for (int i = 0; i < EVENT_COUNT; ++i) std::strcpy(table[i].date_line, lines[i]);
  testing::internal::CaptureStdout();
  roll_dates(table);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "010190\n is now 010290\n"
            "123189\n is now 010190\n"
            "022800\n is now 022900\n");
  EXPECT_STREQ(table[2].date_line, "   \t\n");
  EXPECT_STREQ(table[3].date_line, "");
}

TEST(PieceValue, ReadsTwoCharactersAtMost) {
  const struct {
    const char* line;
    int position;
    int value;
  } cases[] = {
      {"123189\n", 0, 12}, {"123189\n", 2, 31}, {"123189\n", 4, 89},
      {"1231\n", 4, 0},    {"12\n", 4, 0},      {"", 2, 0},
      {"1\n", 0, 1},       {" 7", 0, 7},        {"+7", 0, 7},
      {"-7", 0, -7},       {"- 7", 0, 0},       {"+-", 0, 0},
      {"\n5", 0, 0},       {"\v5", 0, 0},       // only spaces and tabs are skipped
      {"1234567", 4, 56},  {"12x4", 2, 0},      {"7x", 0, 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(piece_value(c.line, c.position), c.value)
        << '"' << c.line << "\" at " << c.position;
}

// Every day of the years 2000 to 2099 steps as the civil calendar does:
// their leap years are exactly the multiples of 4, and two digits wrap.
TEST(NextDay, MatchesTheCivilCalendarOverACentury) {
  using namespace std::chrono;
  const sys_days first = sys_days{2000y / January / 1};
  const sys_days last = sys_days{2099y / December / 31};
  for (sys_days day = first; day <= last; day += days{1}) {
    year_month_day today{day};
    year_month_day tomorrow{day + days{1}};
    std::int16_t m = static_cast<std::int16_t>(unsigned(today.month()));
    std::int16_t d = static_cast<std::int16_t>(unsigned(today.day()));
    std::int16_t y = static_cast<std::int16_t>(int(today.year()) % 100);
    next_day(m, d, y);
    ASSERT_EQ(m, static_cast<int>(unsigned(tomorrow.month()))) << int(today.year());
    ASSERT_EQ(d, static_cast<int>(unsigned(tomorrow.day())));
    ASSERT_EQ(y, int(tomorrow.year()) % 100);
  }
}

}  // namespace
