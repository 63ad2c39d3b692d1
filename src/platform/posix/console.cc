// The error stream on Linux and other POSIX systems: a line of UTF-8 bytes
// as the run made it, after what standard output holds.
#include <cstdio>

#include "roller/diagnostic.h"

void write_error_line(const char* line) {
  // What standard output holds goes first, so that the two streams keep
  // their order on a terminal and in one file.
  std::fflush(stdout);
  std::fputs(line, stderr);
  std::fputc('\n', stderr);
}
