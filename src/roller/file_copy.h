// Reading a file's content whole, and the start of the event file that
// the load decodes; the one buffer through which the run copies and moves
// it.
#ifndef DAYTURN_ROLLER_FILE_COPY_H
#define DAYTURN_ROLLER_FILE_COPY_H

#include <cstddef>

#include "roller/event_file.h"
#include "roller/file_services.h"

// Bytes copied per step: 1 MiB, in which the calls' own cost is lost
// beside the bytes' and which keeps the program's memory under 2 MB. A
// platform with little memory builds with a smaller buffer; the steps
// only get more numerous.
#ifndef DAYTURN_COPY_BUFFER_SIZE
#define DAYTURN_COPY_BUFFER_SIZE (1024 * 1024)
#endif
inline constexpr std::size_t COPY_BUFFER_SIZE = DAYTURN_COPY_BUFFER_SIZE;

extern unsigned char copy_buffer[COPY_BUFFER_SIZE];

// Reads up to length bytes at offset of file, as many calls as it takes;
// returns the count read, short only at the end of the file, or -1 on
// failure.
long read_fully(disk_file& file, unsigned char* data, std::size_t length,
                file_offset offset);

// The start of the event file, as the load decodes it, and its size.
struct event_head {
  unsigned char bytes[EVENT_HEAD_SIZE];
  std::size_t length;     // bytes of bytes that hold data
  file_offset file_size;  // bytes on disk when the load began
  file_offset data_size;  // file_size less a final Ctrl-Z
};

// Reads the start of file into head and tells where the data may end at
// the latest: a read that comes short of the size the open found ends
// the file there. Returns false when a read fails.
bool read_event_head(disk_file& file, event_head& head);

// Returns the bytes of the next step of a copy with left bytes to go.
std::size_t copy_step(file_offset left);

#endif
