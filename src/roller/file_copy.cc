#include "roller/file_copy.h"

unsigned char copy_buffer[COPY_BUFFER_SIZE];

long long read_fully(file_services& file, file_role role, unsigned char* data,
                     std::size_t length, long long offset) {
  std::size_t done = 0;
  while (done < length) {
    long long at = offset + static_cast<long long>(done);
    long long count = role == EVENT_FILE
                          ? file.read_at(data + done, length - done, at)
                          : file.journal_read(data + done, length - done, at);
    if (count < 0) return -1;
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  return static_cast<long long>(done);
}

std::size_t copy_step(long long left) {
  return left < static_cast<long long>(COPY_BUFFER_SIZE)
             ? static_cast<std::size_t>(left)
             : COPY_BUFFER_SIZE;
}

bool write_zeros(file_services& file, long long from, long long to) {
  // Not const, so that it takes no room in a program file.
  static unsigned char zeros[512];
  for (long long at = from; at < to;) {
    std::size_t step = to - at < static_cast<long long>(sizeof zeros)
                           ? static_cast<std::size_t>(to - at)
                           : sizeof zeros;
    if (!file.write_at(zeros, step, at)) return false;
    at += static_cast<long long>(step);
  }
  return true;
}
