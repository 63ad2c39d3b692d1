// roll_dates on the entries: each date line one day on, blank ones left
// alone, and the reports it prints.
#include "roller/date_roll.h"

#include <gtest/gtest.h>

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

}  // namespace
