/*
 * Formats each error line in one static buffer shared by every function here, then passes it to
 * write_error_line, so each call overwrites the last.
 */
#include "roller/diagnostic.h"

#include <cstdio>

#include "roller/file_services.h"

namespace {

// The line being written.
char line[ERROR_LINE_SIZE];

}  // namespace

void tell(const char* subject, const char* text) { tell(subject, text, ""); }

// No argument may point into line, since snprintf must not read the buffer it writes.
void tell(const char* subject, const char* first, const char* second) {
  std::snprintf(line, sizeof line, "dayturn: %s: %s%s", subject, first, second);
  write_error_line(line);
}

// more leaves out subject itself: for three arguments, pass 2.
void tell_more(const char* subject, int more, const char* text) {
  std::snprintf(line, sizeof line, MORE_FORM, subject, more, text);
  write_error_line(line);
}

void tell_unknown_option(const char* option) {
  std::snprintf(line, sizeof line, UNKNOWN_OPTION_FORM, option);
  write_error_line(line);
}
