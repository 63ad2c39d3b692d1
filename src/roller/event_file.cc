#include "roller/event_file.h"

#include <cstddef>
#include <cstring>

#include "text/text_routines.h"

namespace {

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

}  // namespace

load_result load_events(const unsigned char* data, std::size_t size, event_table& table,
                        event_layout& layout) {
  text_reader reader{data, size, 0};
  int line = 1;
  layout.padding_from = EVENT_FIELD_COUNT;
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
      if (layout.padding_from == EVENT_FIELD_COUNT) layout.padding_from = field;
    } else if (text[length - 1] == '\n') {
      ++line;
    } else if (field < CHECKED_FIELD_COUNT && !at_end(reader)) {
      // The field is full: the rest of its line would be read as the next
      // line, and every line after it would move into the wrong field.
      // Its characters run to the line end, a CR before it not counted.
      std::size_t end = reader.position;
      while (end < size && data[end] != '\n' && data[end] != CTRL_Z) ++end;
      std::size_t whole = length + end - reader.position;
      if (end < size && data[end] == '\n' && data[end - 1] == '\r') --whole;
      return {LOAD_LINE_TOO_LONG, line, static_cast<int>(whole), static_cast<int>(capacity) - 2};
    }
    if (field % FIELDS_PER_EVENT == 0) remove_all_text("/", text);
  }
  layout.consumed = reader.position;
  return {LOAD_DONE, 0};
}

std::size_t encode_events(const event_layout& layout, const event_table& table,
                          unsigned char* out) {
  // A field that is full without a line end was loaded only because the
  // data ended right behind it. The empty lines that stand for the missing
  // fields would end its line and make it too long to load again, so it is
  // the last field written.
  int count = EVENT_FIELD_COUNT;
  if (layout.padding_from > 0 && layout.padding_from < EVENT_FIELD_COUNT) {
    const char* last = field_text(table, layout.padding_from - 1);
    std::size_t length = std::strlen(last);
    if (length + 1 == field_size(layout.padding_from - 1) && last[length - 1] != '\n')
      count = layout.padding_from;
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
