// next_day against the civil calendar over a century.
#include "roller/date_roll.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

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
