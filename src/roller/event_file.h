// The event file: twelve entries of three DOS text lines each, loaded into
// one fixed table and written back in place.
#ifndef DAYTURN_ROLLER_EVENT_FILE_H
#define DAYTURN_ROLLER_EVENT_FILE_H

#include <cstddef>

#include "roller/file_services.h"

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

// The open event file as the load found it and the store rewrites it.
struct event_stream {
  disk_file* file;
  file_offset file_size;     // bytes on disk when the load began
  file_offset data_size;     // file_size less a final Ctrl-Z
  unsigned char head[EVENT_HEAD_SIZE];
  std::size_t head_length;   // bytes of head that hold data
  std::size_t consumed;      // bytes the entries took
  int padding_from;          // first field the data ended before
};

enum load_status {
  LOAD_DONE,
  LOAD_READ_FAILED,
  LOAD_LINE_TOO_LONG,
  LOAD_LINE_NOT_TEXT,
};

// How a load ended; line is the file's line, counted from 1, that a
// refusal names.
struct load_result {
  load_status status;
  int line;
};

// Reads the head of stream's file and fills every field of table, dropping
// the '/' characters of each date line. The data ends at a Ctrl-Z or at the
// end of the file (a final Ctrl-Z is not data); every field after the end
// holds a line end alone. A line that would overflow into the next field,
// up to the twelfth date line, and a NUL byte are refused.
load_result load_events(event_stream& stream, event_table& table);

// Where a rewrite's journal goes: in files, at path, for the event file
// called name within its folder; path is nullptr where there can be none.
struct journal_place {
  file_system* files;
  const char* path;
  const char* name;
};

// Writes table back over the start of stream's file, followed by every byte
// the load did not consume, cuts the file to that length and syncs it. A
// rewrite that is more than one write within a sector first journals what
// it changes at journal, unless no journal can be written there. Returns
// false when any step fails.
bool store_events(event_stream& stream, const event_table& table, const journal_place& journal);

// Encodes table as it goes on disk into out, each line end as CR LF;
// returns the byte count, at most EVENT_BYTES_MAX.
std::size_t encode_events(const event_stream& stream, const event_table& table,
                          unsigned char* out);

#endif
