// The file services a run uses on its event file and on the rollback
// journal beside it. The run reaches the disk only through this interface,
// so a test can stand in for the disk, make any call fail, or stop the run
// at any call as a kill or a power loss would.
#ifndef DAYTURN_ROLLER_FILE_SERVICES_H
#define DAYTURN_ROLLER_FILE_SERVICES_H

#include <cstddef>

// The most bytes of a file's identity.
inline constexpr std::size_t FILE_IDENTITY_SIZE = 96;

// What tells one file from every other while it exists: a device and an
// inode, a volume and a file index, or a full name.
struct file_identity {
  std::size_t length;
  unsigned char bytes[FILE_IDENTITY_SIZE];
};

// What looking for a journal found.
enum journal_presence {
  JOURNAL_ABSENT,    // no file has the journal's name
  JOURNAL_PRESENT,   // a file has it and is open for reading
  JOURNAL_UNKNOWN,   // a file may have it, but it cannot be read
};

class file_services {
 public:
  virtual ~file_services() = default;

  // Opens the existing regular file at path for reading and writing and
  // takes an exclusive lock on it, waiting for a run that holds one; never
  // creates a file. Returns false when the file cannot be opened.
  virtual bool open(const char* path) = 0;

  // Returns the open file's size in bytes: as it was once the lock was
  // held, and as the calls below have set it since.
  virtual long long size() = 0;

  // Tells the open file's identity; returns false when it cannot be told.
  virtual bool identity(file_identity& id) = 0;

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

  // The journal: a second file, named by the run, in the event file's
  // folder. At most one is open at a time, and only while the event file
  // is open and locked.

  // Looks for a file at path and, when there is one, opens it for reading.
  virtual journal_presence journal_find(const char* path) = 0;

  // Creates a new, empty journal at path, open for writing, readable by no
  // one the event file is not readable by. Fails when any file, or a link,
  // is there already.
  virtual bool journal_create(const char* path) = 0;

  // Reads from and writes to the open journal, as read_at and write_at.
  virtual long long journal_read(void* data, std::size_t length, long long offset) = 0;
  virtual bool journal_write(const void* data, std::size_t length, long long offset) = 0;

  // Returns once the open journal's content, and the folder entry that
  // names it, have reached storage; false on failure.
  virtual bool journal_sync() = 0;

  // Closes the open journal; returns false on failure.
  virtual bool journal_close() = 0;

  // Removes the closed journal at path and returns once the removal has
  // reached storage; false on failure.
  virtual bool journal_remove(const char* path) = 0;
};

#endif
