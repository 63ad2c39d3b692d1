#include "roller/diagnostic.h"

#include <cstdio>

#include "roller/file_services.h"

void tell(const char* subject, const char* text) { tell(subject, text, ""); }

void tell(const char* subject, const char* first, const char* second) {
  // A full name and two short texts; a longer line loses its end.
  static char line[FULL_NAME_SIZE + 256];
  std::snprintf(line, sizeof line, "dayturn: %s: %s%s", subject, first, second);
  write_error_line(line);
}
