// The file services a run uses on its one event file. The run reaches the
// disk only through this interface, so a test can stand in for the disk
// and make any call fail.
#ifndef DAYTURN_ROLLER_FILE_SERVICES_H
#define DAYTURN_ROLLER_FILE_SERVICES_H

#include <cstddef>

class file_services {
 public:
  virtual ~file_services() = default;

  // Opens the existing regular file at path for reading and writing and
  // takes an exclusive lock on it, waiting for a run that holds one; never
  // creates a file. Returns false when the file cannot be opened.
  virtual bool open(const char* path) = 0;

  // Returns the open file's size in bytes, as it was once the lock was held.
  virtual long long size() = 0;

  // Reads up to length bytes at offset; returns the count read, 0 at the end
  // of the file, -1 on failure.
  virtual long long read_at(void* data, std::size_t length, long long offset) = 0;

  // Writes all length bytes at offset; returns false on failure.
  virtual bool write_at(const void* data, std::size_t length, long long offset) = 0;

  // Grows the file from old_size to new_size with storage secured for every
  // byte; on failure the file keeps old_size and false is returned.
  virtual bool reserve(long long old_size, long long new_size) = 0;

  // Sets the file's length; returns false on failure.
  virtual bool truncate(long long size) = 0;

  // Returns once the file's content has reached storage; false on failure.
  virtual bool sync() = 0;

  // Closes the file, which releases the lock; returns false on failure.
  virtual bool close() = 0;
};

#endif
