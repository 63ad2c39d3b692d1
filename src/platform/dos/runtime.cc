// The little of a C library that dayturn uses, for DOS: memory and string
// routines, printf and snprintf with %s and %d, exit, and the error
// stream's lines. Standard output goes through DOS handle 1, so that
// redirection works, each '\n' written as CR LF; the error stream goes
// through handle 2.
// The C headers are not included: their C++ forms declare overloads that
// these definitions would clash with.
#include <cstdarg>
#include <cstddef>

#include "platform/dos/dos_calls.h"
#include "roller/diagnostic.h"

namespace {

constexpr std::uint16_t STANDARD_OUTPUT = 1;
constexpr std::uint16_t STANDARD_ERROR = 2;

// Standard output, written out when full and at exit.
char output[128];
std::size_t output_length;

void flush_output() {
  if (output_length > 0) dos_write(STANDARD_OUTPUT, output, static_cast<std::uint16_t>(output_length));
  output_length = 0;
}

void put_output(char c) {
  if (output_length + 2 > sizeof output) flush_output();
  if (c == '\n') output[output_length++] = '\r';
  output[output_length++] = c;
}

// Where formatted text goes: standard output, or a buffer of limit bytes.
struct text_sink {
  char* buffer;  // nullptr for standard output
  std::size_t limit;
  std::size_t length;
};

void put(text_sink& sink, char c) {
  if (sink.buffer == nullptr) {
    put_output(c);
  } else if (sink.length + 1 < sink.limit) {
    sink.buffer[sink.length] = c;
  }
  ++sink.length;
}

// Formats with %s, %d and %%, which is all the program asks of printf.
void format(text_sink& sink, const char* pattern, va_list values) {
  for (const char* c = pattern; *c != '\0'; ++c) {
    if (*c != '%') {
      put(sink, *c);
      continue;
    }
    switch (*++c) {
      case 's':
        for (const char* s = va_arg(values, const char*); *s != '\0'; ++s) put(sink, *s);
        break;
      case 'd': {
        long value = va_arg(values, int);
        unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value)
                                            : static_cast<unsigned long>(value);
        if (value < 0) put(sink, '-');
        char digits[12];
        int count = 0;
        do {
          digits[count++] = static_cast<char>('0' + magnitude % 10);
          magnitude /= 10;
        } while (magnitude != 0);
        while (count > 0) put(sink, digits[--count]);
        break;
      }
      case '\0':
        return;
      default:
        put(sink, *c);
    }
  }
}

}  // namespace

extern "C" {

void* memcpy(void* to, const void* from, std::size_t length) {
  auto* t = static_cast<unsigned char*>(to);
  const auto* f = static_cast<const unsigned char*>(from);
  while (length-- > 0) *t++ = *f++;
  return to;
}

void* memmove(void* to, const void* from, std::size_t length) {
  auto* t = static_cast<unsigned char*>(to);
  const auto* f = static_cast<const unsigned char*>(from);
  if (t < f) return memcpy(to, from, length);
  while (length-- > 0) t[length] = f[length];
  return to;
}

void* memset(void* to, int value, std::size_t length) {
  auto* t = static_cast<unsigned char*>(to);
  while (length-- > 0) *t++ = static_cast<unsigned char>(value);
  return to;
}

int memcmp(const void* a, const void* b, std::size_t length) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (; length > 0; --length, ++x, ++y) {
    if (*x != *y) return *x - *y;
  }
  return 0;
}

std::size_t strlen(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

char* strchr(const char* text, int c) {
  for (;; ++text) {
    if (*text == static_cast<char>(c)) return const_cast<char*>(text);
    if (*text == '\0') return nullptr;
  }
}

int strcmp(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

char* strcpy(char* to, const char* from) {
  char* t = to;
  while ((*t++ = *from++) != '\0') {
  }
  return to;
}

int printf(const char* pattern, ...) {
  text_sink sink{nullptr, 0, 0};
  va_list values;
  va_start(values, pattern);
  format(sink, pattern, values);
  va_end(values);
  return static_cast<int>(sink.length);
}

int snprintf(char* buffer, std::size_t limit, const char* pattern, ...) {
  text_sink sink{buffer, limit, 0};
  va_list values;
  va_start(values, pattern);
  format(sink, pattern, values);
  va_end(values);
  if (limit > 0) buffer[sink.length < limit ? sink.length : limit - 1] = '\0';
  return static_cast<int>(sink.length);
}

[[noreturn]] void exit(int status) {
  flush_output();
  dos_exit(status);
}

// The program never deletes an object through a pointer nor calls a pure
// virtual function; the compiler asks for both all the same.
void __cxa_pure_virtual() { exit(255); }

}  // extern "C"

// What goes before it on standard output is written first, so that the
// two streams keep their order on the screen.
void write_error_line(const char* line) {
  flush_output();
  std::uint16_t length = 0;
  while (line[length] != '\0') ++length;
  dos_write(STANDARD_ERROR, line, length);
  dos_write(STANDARD_ERROR, "\r\n", 2);
}

void operator delete(void*) noexcept {}
void operator delete(void*, std::size_t) noexcept {}
