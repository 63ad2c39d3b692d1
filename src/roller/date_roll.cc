#include "roller/date_roll.h"

#include <cstdio>

#include "text/text_routines.h"

namespace {

// A piece's text: three characters at most ("0-9") and the terminator.
constexpr int PIECE_TEXT_SIZE = 4;

// Returns the days of month in the two-digit year: February has 29 when
// the year is a multiple of 4 (00 and negative multiples included).
std::int16_t month_length(std::int16_t month, std::int16_t year) {
  static constexpr std::int16_t days[13] = {31, 31, 28, 31, 30, 31, 30,
                                            31, 31, 30, 31, 30, 31};
  if (month == 2 && year % 4 == 0) return 29;
  return month >= 1 && month <= 12 ? days[month] : 31;
}

// Writes value as a piece of a date line, "0%d" below 10 and "%d" from 10
// on. next_day leaves every piece within -9 to 99, at most three characters.
void format_piece(std::int16_t value, char (&text)[PIECE_TEXT_SIZE]) {
  char* at = text;
  if (value < 10) *at++ = '0';
  if (value < 0) {
    *at++ = '-';
    value = static_cast<std::int16_t>(-value);
  }
  if (value >= 10) *at++ = static_cast<char>('0' + value / 10);
  *at++ = static_cast<char>('0' + value % 10);
  *at = '\0';
}

}  // namespace

std::int16_t piece_value(const char* date_line, int position) {
  for (int i = 0; i < position; ++i) {
    if (date_line[i] == '\0') return 0;
  }
  const char* piece = date_line + position;
  int length = piece[0] == '\0' ? 0 : piece[1] == '\0' ? 1 : 2;
  int at = 0;
  while (at < length && (piece[at] == ' ' || piece[at] == '\t')) ++at;
  bool negative = false;
  if (at < length && (piece[at] == '+' || piece[at] == '-'))
    negative = piece[at++] == '-';
  std::int16_t value = 0;
  for (; at < length && piece[at] >= '0' && piece[at] <= '9'; ++at)
    value = static_cast<std::int16_t>(value * 10 + (piece[at] - '0'));
  return negative ? static_cast<std::int16_t>(-value) : value;
}

void next_day(std::int16_t& month, std::int16_t& day, std::int16_t& year) {
  ++day;
  // A day past its month's end starts the next month; a month outside the
  // calendar counts 31 days, so out-of-range dates still settle.
  if (day > month_length(month, year)) {
    ++month;
    day = 1;
  }
  if (month > 12) {
    ++year;
    month = 1;
  }
  if (year > 99) year = 0;
}

void roll_date(event_record& entry) {
  if (is_blank(entry.date_line)) return;
  std::printf("%s is now ", entry.date_line);
  std::int16_t month = piece_value(entry.date_line, 0);
  std::int16_t day = piece_value(entry.date_line, 2);
  std::int16_t year = piece_value(entry.date_line, 4);
  next_day(month, day, year);
  char month_text[PIECE_TEXT_SIZE];
  char day_text[PIECE_TEXT_SIZE];
  char year_text[PIECE_TEXT_SIZE];
  format_piece(month, month_text);
  format_piece(day, day_text);
  format_piece(year, year_text);
  std::snprintf(entry.date_line, sizeof entry.date_line, "%s%s%s\n",
                month_text, day_text, year_text);
  std::printf("%s", entry.date_line);
}

void roll_dates(event_table& table) {
  for (event_record& entry : table) roll_date(entry);
}
