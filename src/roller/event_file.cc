#include "roller/event_file.h"

#include <cstddef>
#include <cstring>

#include "roller/file_copy.h"
#include "roller/rollback_journal.h"
#include "text/text_routines.h"

namespace {

constexpr unsigned char CTRL_Z = 0x1A;
constexpr int END_OF_DATA = -1;

// Lines that may not overflow: every line up to the twelfth date line, as
// a date line follows each of them and would be read out of place.
constexpr int CHECKED_FIELD_COUNT = EVENT_FIELD_COUNT - 2;

// Where each field of an entry lies in its record, in file order.
struct field_shape {
  std::size_t offset;
  std::size_t size;
};
constexpr field_shape FIELD_SHAPES[FIELDS_PER_EVENT] = {
    {offsetof(event_record, date_line), DATE_LINE_SIZE},
    {offsetof(event_record, short_line), SHORT_LINE_SIZE},
    {offsetof(event_record, long_line), LONG_LINE_SIZE},
};

// Returns field number field of table, counted through all entries.
char* field_text(event_table& table, int field) {
  return reinterpret_cast<char*>(&table[field / FIELDS_PER_EVENT]) +
         FIELD_SHAPES[field % FIELDS_PER_EVENT].offset;
}

const char* field_text(const event_table& table, int field) {
  return reinterpret_cast<const char*>(&table[field / FIELDS_PER_EVENT]) +
         FIELD_SHAPES[field % FIELDS_PER_EVENT].offset;
}

// Returns the capacity of field number field, its terminator counted.
std::size_t field_size(int field) {
  return FIELD_SHAPES[field % FIELDS_PER_EVENT].size;
}

// The head of the file decoded as DOS text, one character at a time.
struct text_reader {
  const unsigned char* bytes;
  std::size_t length;
  std::size_t position;
};

// Returns 1 when the data has ended at reader's position, else 0.
int at_end(const text_reader& reader) {
  return reader.position >= reader.length ||
         reader.bytes[reader.position] == CTRL_Z;
}

// Returns the next character, a CR LF pair read as one '\n', or
// END_OF_DATA, after which every call returns END_OF_DATA again.
int next_char(text_reader& reader) {
  if (at_end(reader)) return END_OF_DATA;
  unsigned char c = reader.bytes[reader.position++];
  if (c == '\r' && reader.position < reader.length &&
      reader.bytes[reader.position] == '\n') {
    ++reader.position;
    return '\n';
  }
  return c;
}

// Reads the start of the file into stream's head and tells where the data
// may end at the latest; returns false when a read fails.
bool read_head(event_stream& stream) {
  file_offset size = stream.file->size();
  if (size < 0) return false;
  std::size_t wanted = size < static_cast<file_offset>(EVENT_HEAD_SIZE)
                           ? static_cast<std::size_t>(size)
                           : EVENT_HEAD_SIZE;
  long got = read_fully(*stream.file, stream.head, wanted, 0);
  if (got < 0) return false;
  if (got < static_cast<long>(wanted)) size = got;
  unsigned char last = 0;
  if (size > got) {
    if (read_fully(*stream.file, &last, 1, size - 1) != 1) return false;
  } else if (size > 0) {
    last = stream.head[size - 1];
  }
  stream.file_size = size;
  stream.data_size = last == CTRL_Z ? size - 1 : size;
  stream.head_length = stream.data_size < got
                           ? static_cast<std::size_t>(stream.data_size)
                           : static_cast<std::size_t>(got);
  return true;
}

// Moves length bytes of the file from offset from to offset to, through the
// copy buffer, in the direction that never overwrites a byte not yet moved.
bool move_bytes(disk_file& file, file_offset from, file_offset to, file_offset length) {
  for (file_offset done = 0; done < length;) {
    std::size_t step = copy_step(length - done);
    file_offset at = to > from ? length - done - static_cast<file_offset>(step) : done;
    if (read_fully(file, copy_buffer, step, from + at) != static_cast<long>(step))
      return false;
    if (!file.write_at(copy_buffer, step, to + at)) return false;
    done += static_cast<file_offset>(step);
  }
  return true;
}

// Rewrites the file: room for a longer file first, so that a full disk or a
// size limit stops the rewrite before any byte has changed, then what
// follows the entries moved into place, the entries, the cut and the sync.
bool rewrite_file(event_stream& stream, const unsigned char* entries,
                  std::size_t entries_size) {
  disk_file& file = *stream.file;
  file_offset old_start = static_cast<file_offset>(stream.consumed);
  file_offset new_start = static_cast<file_offset>(entries_size);
  file_offset rest = stream.data_size - old_start;
  file_offset new_size = new_start + rest;
  if (new_size > stream.file_size && !file.reserve(new_size)) return false;
  if (new_start != old_start && !move_bytes(file, old_start, new_start, rest))
    return false;
  if (!file.write_at(entries, entries_size, 0)) return false;
  if (new_size < stream.file_size && !file.truncate(new_size)) return false;
  return file.sync();
}

}  // namespace

load_result load_events(event_stream& stream, event_table& table) {
  if (!read_head(stream)) return {LOAD_READ_FAILED, 0};
  text_reader reader{stream.head, stream.head_length, 0};
  int line = 1;
  stream.padding_from = EVENT_FIELD_COUNT;
  for (int field = 0; field < EVENT_FIELD_COUNT; ++field) {
    char* text = field_text(table, field);
    std::size_t capacity = field_size(field);
    std::size_t length = 0;
    int c = 0;
    while (length + 1 < capacity && c != '\n' &&
           (c = next_char(reader)) != END_OF_DATA) {
      if (c == '\0') return {LOAD_LINE_NOT_TEXT, line};
      text[length++] = static_cast<char>(c);
    }
    text[length] = '\0';
    if (length == 0) {
      std::strcpy(text, "\n");
      if (stream.padding_from == EVENT_FIELD_COUNT) stream.padding_from = field;
    } else if (text[length - 1] == '\n') {
      ++line;
    } else if (field < CHECKED_FIELD_COUNT && !at_end(reader)) {
      // The field is full: the rest of its line would be read as the next
      // line, and every line after it would move into the wrong field.
      return {LOAD_LINE_TOO_LONG, line};
    }
    if (field % FIELDS_PER_EVENT == 0) remove_all_text("/", text);
  }
  stream.consumed = reader.position;
  return {LOAD_DONE, 0};
}

std::size_t encode_events(const event_stream& stream, const event_table& table,
                          unsigned char* out) {
  // A field that is full without a line end was loaded only because the
  // data ended right behind it. The empty lines that stand for the missing
  // fields would end its line and make it too long to load again, so it is
  // the last field written.
  int count = EVENT_FIELD_COUNT;
  if (stream.padding_from > 0 && stream.padding_from < EVENT_FIELD_COUNT) {
    const char* last = field_text(table, stream.padding_from - 1);
    std::size_t length = std::strlen(last);
    if (length + 1 == field_size(stream.padding_from - 1) &&
        last[length - 1] != '\n')
      count = stream.padding_from;
  }
  std::size_t size = 0;
  for (int field = 0; field < count; ++field) {
    for (const char* c = field_text(table, field); *c != '\0'; ++c) {
      if (*c == '\n') out[size++] = '\r';
      out[size++] = static_cast<unsigned char>(*c);
    }
  }
  return size;
}

bool store_events(event_stream& stream, const event_table& table, const journal_place& journal) {
  unsigned char entries[EVENT_BYTES_MAX];
  std::size_t entries_size = encode_events(stream, table, entries);
  disk_file& file = *stream.file;
  // A rewrite that keeps the file's length (the entries keep theirs and no
  // final Ctrl-Z is dropped) and fits one sector is one write that storage
  // makes whole. Any other could be cut between its steps or its sectors,
  // so what it changes goes into the journal first when there can be one:
  // the whole file where the rest moves, else the entries and the cut.
  const bool moves = entries_size != stream.consumed;
  const bool steady = !moves && stream.data_size == stream.file_size;
  journal_result journaled = JOURNAL_NONE;
  disk_file* saved = nullptr;
  if (!(steady && entries_size <= SECTOR_SIZE) && journal.path != nullptr) {
    journal_ranges ranges{stream.file_size, stream.file_size};
    if (!moves) ranges = {static_cast<file_offset>(entries_size), stream.data_size};
    journaled = write_journal(*journal.files, file, journal.name, journal.path, ranges, saved);
    if (journaled == JOURNAL_FAILED) return false;
  }
  bool rewritten = rewrite_file(stream, entries, entries_size);
  if (journaled != JOURNAL_WRITTEN) return rewritten;
  if (!rewritten) {
    // Put the file back now rather than leave it to the next run; where
    // that fails, the journal stays for the next run to do it.
    if (restore_from_journal(*saved, journal.name, file))
      retire_journal(*journal.files, *saved, journal.path);
    else
      saved->close();
    return false;
  }
  // Left behind, the journal would undo the rewrite at the next run.
  return retire_journal(*journal.files, *saved, journal.path);
}
