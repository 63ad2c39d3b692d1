// The event file's codec: the bytes of twelve entries of three DOS text
// lines each decoded into one fixed table, and the table encoded as bytes
// again. It works on bytes alone: the file is read and written elsewhere.
#ifndef DAYTURN_ROLLER_EVENT_FILE_H
#define DAYTURN_ROLLER_EVENT_FILE_H

#include <cstddef>

// Field capacities, each counting the terminator; a line end, when the
// field holds one, is one of the characters.
inline constexpr std::size_t DATE_LINE_SIZE = 11;
inline constexpr std::size_t SHORT_LINE_SIZE = 7;
inline constexpr std::size_t LONG_LINE_SIZE = 41;

inline constexpr int EVENT_COUNT = 12;
inline constexpr int FIELDS_PER_EVENT = 3;
inline constexpr int EVENT_FIELD_COUNT = EVENT_COUNT * FIELDS_PER_EVENT;

// One event entry, its three lines in file order.
struct event_record {
  char date_line[DATE_LINE_SIZE];
  char short_line[SHORT_LINE_SIZE];
  char long_line[LONG_LINE_SIZE];
};

using event_table = event_record[EVENT_COUNT];

// The most bytes the entries can take on disk: every field full and ended
// by a CR LF pair.
inline constexpr std::size_t EVENT_BYTES_MAX =
    EVENT_COUNT * (DATE_LINE_SIZE + SHORT_LINE_SIZE + LONG_LINE_SIZE);

// The part of the file the load decodes: the entries at their longest and
// one byte of look-ahead, which tells a CR LF pair or the end of the data.
inline constexpr std::size_t EVENT_HEAD_SIZE = EVENT_BYTES_MAX + 1;

// The byte that ends a DOS text file's data.
inline constexpr unsigned char CTRL_Z = 0x1A;

// What the load found of the entries' layout, which their encoding keeps.
struct event_layout {
  std::size_t consumed;  // bytes the entries took
  int padding_from;      // first field the data ended before
};

enum load_status {
  LOAD_DONE,
  LOAD_LINE_TOO_LONG,
  LOAD_LINE_NOT_TEXT,
};

// How a load ended; line is the file's line, counted from 1, that a
// refusal names. A line too long tells its characters (its line end not
// counted) and the most its field takes.
struct load_result {
  load_status status;
  int line;
  int length = 0;
  int limit = 0;
};

// Decodes the size bytes of data, the start of an event file, into every
// field of table, dropping the '/' characters of each date line. The data
// ends at a Ctrl-Z or after size bytes; every field after the end holds a
// line end alone. A line that would overflow into the next field, up to
// the twelfth date line, and a NUL byte are refused.
load_result load_events(const unsigned char* data, std::size_t size, event_table& table,
                        event_layout& layout);

// Encodes table as it goes on disk into out, each line end as CR LF;
// returns the byte count, at most EVENT_BYTES_MAX.
std::size_t encode_events(const event_layout& layout, const event_table& table,
                          unsigned char* out);

#endif
