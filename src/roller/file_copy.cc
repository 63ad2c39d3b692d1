/*
 * Repeats short reads until the length is met, and caps a step at the shared buffer's size.
 */
#include "roller/file_copy.h"

unsigned char copy_buffer[COPY_BUFFER_SIZE];

long read_fully(disk_file& file, unsigned char* data, std::size_t length,
                file_offset offset) {
  std::size_t done = 0;
  while (done < length) {
    long count = file.read_at(data + done, length - done,
                              offset + static_cast<file_offset>(done));
    if (count < 0) return -1;
    // A zero count would repeat forever; the caller gets the short total instead.
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  return static_cast<long>(done);
}

std::size_t copy_step(file_offset left) {
  // Compared before narrowing, so a huge left is not cut.
  return left < static_cast<file_offset>(COPY_BUFFER_SIZE)
             ? static_cast<std::size_t>(left)
             : COPY_BUFFER_SIZE;
}
