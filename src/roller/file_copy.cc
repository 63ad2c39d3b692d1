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

bool read_event_head(disk_file& file, event_head& head) {
  file_offset size = file.size();
  if (size < 0) return false;
  std::size_t wanted = size < static_cast<file_offset>(EVENT_HEAD_SIZE)
                           ? static_cast<std::size_t>(size)
                           : EVENT_HEAD_SIZE;
  long got = read_fully(file, head.bytes, wanted, 0);
  if (got < 0) return false;
  if (got < static_cast<long>(wanted)) size = got;
  unsigned char last = 0;
  if (size > got) {
    if (read_fully(file, &last, 1, size - 1) != 1) return false;
  } else if (size > 0) {
    last = head.bytes[size - 1];
  }
  head.file_size = size;
  head.data_size = last == CTRL_Z ? size - 1 : size;
  head.length = head.data_size < got ? static_cast<std::size_t>(head.data_size)
                                     : static_cast<std::size_t>(got);
  return true;
}
