// The date pass: every dated entry moves forward by one calendar day.
#ifndef DAYTURN_ROLLER_DATE_ROLL_H
#define DAYTURN_ROLLER_DATE_ROLL_H

#include <cstdint>

#include "roller/event_file.h"

// Advances every entry of table in order, printing one report per change.
void roll_dates(event_table& table);

// Advances the entry's date line by one day and prints "OLD is now NEW";
// an entry whose date line is blank is left alone and prints nothing.
void roll_date(event_record& entry);

// Returns the value of the two-character piece of date_line at position.
std::int16_t piece_value(const char* date_line, int position);

// Steps month, day and year one calendar day forward, in place.
void next_day(std::int16_t& month, std::int16_t& day, std::int16_t& year);

#endif
