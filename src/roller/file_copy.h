// Reading a file's content whole, and the one buffer through which the run
// copies and moves it.
#ifndef DAYTURN_ROLLER_FILE_COPY_H
#define DAYTURN_ROLLER_FILE_COPY_H

#include <cstddef>

#include "roller/file_services.h"

// Bytes copied per step. A platform with little memory builds with a
// smaller buffer; the steps only get more numerous.
#ifndef DAYTURN_COPY_BUFFER_SIZE
#define DAYTURN_COPY_BUFFER_SIZE (64 * 1024)
#endif
inline constexpr std::size_t COPY_BUFFER_SIZE = DAYTURN_COPY_BUFFER_SIZE;

extern unsigned char copy_buffer[COPY_BUFFER_SIZE];

// Which of the run's two files a read goes to.
enum file_role { EVENT_FILE, JOURNAL_FILE };

// Reads up to length bytes at offset of the file in role, as many calls as
// it takes; returns the count read, short only at the end of the file, or
// -1 on failure.
long long read_fully(file_services& file, file_role role, unsigned char* data,
                     std::size_t length, long long offset);

// Returns the bytes of the next step of a copy with left bytes to go.
std::size_t copy_step(long long left);

// Writes zeros over the event file's bytes from offset from up to offset
// to, in order, so that the file never has a gap; returns false when a
// write fails. What a platform's reserve uses to secure room.
bool write_zeros(file_services& file, long long from, long long to);

#endif
