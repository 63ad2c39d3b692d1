// The file services a run uses: a file system of names, and the files it
// opens. The event file and the rollback journal beside it are both such
// files. The run reaches the disk only through these two interfaces, so a
// test can stand in for the disk, make any call fail, or stop the run at
// any call as a kill or a power loss would.
#ifndef DAYTURN_ROLLER_FILE_SERVICES_H
#define DAYTURN_ROLLER_FILE_SERVICES_H

#include <cstddef>

// A position or a length in a file. A platform whose files are small
// builds with a narrower type.
#ifndef DAYTURN_FILE_OFFSET_TYPE
#define DAYTURN_FILE_OFFSET_TYPE long long
#endif
using file_offset = DAYTURN_FILE_OFFSET_TYPE;

// The bytes of the longest full name a platform gives, its terminator
// counted: a drive or a mount, the folders and the name.
#ifndef DAYTURN_FULL_NAME_SIZE
#define DAYTURN_FULL_NAME_SIZE 4096
#endif
inline constexpr std::size_t FULL_NAME_SIZE = DAYTURN_FULL_NAME_SIZE;

// An open file. The size is kept here, for every platform, as the open
// found it and as writes, reserve and truncate have set it since.
class disk_file {
 public:
  // Returns the file's size in bytes.
  file_offset size() const { return size_; }

  // Reads up to length bytes at offset; returns the count read, 0 at the
  // end of the file, -1 on failure.
  virtual long read_at(void* data, std::size_t length, file_offset offset) = 0;

  // Writes all length bytes at offset; returns false on failure.
  bool write_at(const void* data, std::size_t length, file_offset offset);

  // Grows the file to new_size with storage secured for every new byte; on
  // failure the file keeps its size and false is returned.
  bool reserve(file_offset new_size);

  // Sets the file's length; returns false on failure.
  bool truncate(file_offset size);

  // Makes sure that writing over the length bytes at offset, inside the
  // file, cannot fail for want of room, where an overwrite can need new
  // room (holes, compression, copy on write); false, with
  // FAILURE_NO_ROOM, where that cannot be made sure of.
  virtual bool secure_overwrite(file_offset offset, file_offset length);

  // Asked of a new, empty file: returns true where the file system cuts a
  // file short, as undoing a rewrite that changed a file's length needs;
  // false, with the failure's words, where it does not. May leave the
  // file a byte long.
  virtual bool takes_cut();

  // Returns once the file's content and length have reached storage; false
  // on failure.
  virtual bool sync() = 0;

  // Closes the file, which releases any lock; returns false on failure.
  virtual bool close() = 0;

 protected:
  ~disk_file() = default;

  // Tells the size of the file just opened.
  void opened(file_offset size) { size_ = size; }

  // The platform's own calls behind write_at, reserve and truncate.
  virtual bool write_bytes(const void* data, std::size_t length, file_offset offset) = 0;
  virtual bool set_length(file_offset size) = 0;
  // Secures storage for the bytes from old_size to new_size. By default it
  // writes zeros over them in order, which holds on any file system and
  // never leaves a gap; a platform with a better call overrides it.
  virtual bool secure_room(file_offset old_size, file_offset new_size);

 private:
  file_offset size_ = 0;
};

// What looking for a file found.
enum find_result {
  FILE_ABSENT,       // nothing has the name
  FILE_FOUND,        // a regular file has it and is open
  FILE_UNREADABLE,   // what has it cannot be looked at, opened or read
  FILE_NOT_REGULAR,  // a folder, a link, a device: no regular file
  FILE_UNTRUSTED,    // a regular file that someone else may have
                     // written, or that another name leads to as well
  FILE_IN_USE,       // a file that another program kept open past the wait
};

// What a failed call failed for, where the run must tell: what the
// rewrite may go on without a journal for, and everything else.
enum failure_kind {
  FAILURE_OTHER,       // an I/O error, or anything not below
  FAILURE_NO_ROOM,     // a full disk, a quota or a file-size limit
  FAILURE_REFUSED,     // the folder takes no new file here: no permission,
                       // a read-only file system, a name too long
  FAILURE_NAME_TAKEN,  // something already has the name
  FAILURE_BUSY,        // another program held the file past the wait
};

// How long a run waits for another program's lock on the event file, or
// its hold on the journal, before it gives up.
inline constexpr int LOCK_WAIT_SECONDS = 30;

// What a platform's storage promises, stated once by each platform: the
// run relies on this and on nothing more.
struct storage_promises {
  // The bytes of a write at offset 0 that storage makes whole: a sector.
  std::size_t whole_write;
};

// The bytes of the longest owner a platform tells: a user id, or a
// Windows security id.
inline constexpr std::size_t OWNER_ID_SIZE = 68;

// Who owns a file, as its platform tells it; size 0 where the file system
// keeps no owners.
struct file_owner {
  unsigned char id[OWNER_ID_SIZE];
  std::size_t size;
};

// The event file as open_locked opened it, with what the later calls on
// its journal need to know of it. Large on platforms with long names: the
// run keeps one, in static storage.
struct locked_file {
  disk_file* file;
  // The name as the run opened it, for what the run tells; nullptr where
  // the full name serves.
  const char* path;
  // The full name: the same however the file was named, empty where the
  // platform cannot tell it.
  char full_name[FULL_NAME_SIZE];
  file_owner owner;
  // The file's group, where the platform has groups.
  file_owner group;
  // The permission bits, where the platform has them.
  unsigned long permissions;
  unsigned long links;
};

// Fills bytes with length bytes spread from seed: what a platform makes
// of its clocks where it has no random source.
void spread_seed(unsigned long long seed, unsigned char* bytes, std::size_t length);

// Returns the first of files that is not open, or nullptr: how a platform
// hands out the fixed storage of its files.
template <class file_type, std::size_t count>
file_type* first_closed(file_type (&files)[count]) {
  for (file_type& file : files) {
    if (!file.is_open()) return &file;
  }
  return nullptr;
}

// The names of a folder. A platform keeps the files it opens in fixed
// storage of its own: at most two are open at once.
class file_system {
 public:
  // Opens the existing regular file at path for reading and writing and
  // takes an exclusive lock on it; never creates a file. What is not a
  // regular file is refused before the lock. Waiting for a program that
  // holds the lock, it tells so once after about a second, and gives up
  // after LOCK_WAIT_SECONDS with FAILURE_BUSY. Fills event, and returns
  // false with nothing open when the file cannot be opened.
  virtual bool open_locked(const char* path, locked_file& event) = 0;

  // Creates a new, empty file at path beside event for its journal, open
  // for reading and writing, that any later run on event would trust as
  // open_existing does. Fails with FAILURE_NAME_TAKEN when anything is at
  // path, a link included, and with FAILURE_REFUSED where the user
  // running could make no file there that such a run would trust.
  virtual disk_file* create_new(const char* path, const locked_file& event) = 0;

  // Looks at what stands at path, never following a link, and when it is
  // a regular file that only someone who could also have written event
  // can have written, opens it into file: for reading and writing, or for
  // reading alone where writing is not allowed. The file opened is the
  // one looked at. Where another program holds it open so that it cannot
  // be opened, it waits as open_locked does.
  virtual find_result open_existing(const char* path, const locked_file& event,
                                    disk_file*& file) = 0;

  // Returns true when path leads to event's own open file: how a journal
  // that names the file in another case is known for its own where the
  // folder ignores case.
  virtual bool names_event(const char* path, const locked_file& event) = 0;

  // Returns false, with FAILURE_NO_ROOM, where the drive that holds path
  // can be told to have no room for bytes more; true where it has room,
  // or where the platform cannot tell and a write will fail instead.
  virtual bool room_for(const char* path, file_offset bytes);

  // Where nothing is at path but a name that differs only in case is,
  // writes that name's last part into found, of size bytes, and returns
  // true: what a refusal tells on a folder that keeps case.
  virtual bool other_case(const char* path, char* found, std::size_t size);

  // Removes the file at path, which file holds open, and closes file. The
  // name goes while the run still holds the file where the platform
  // allows, so that no other run can take the name in between. Returns
  // false when the name could not be removed; file is closed all the same.
  virtual bool remove(disk_file& file, const char* path) = 0;

  // Returns once the entries of the folder that holds path have reached
  // storage, where the platform has such a call; false on failure.
  virtual bool sync_folder(const char* path) = 0;

  // Returns what the last call that failed, of this file system or of a
  // file it opened, failed for.
  virtual failure_kind last_failure() const = 0;

  // Returns the system's own words for that failure, as its users know
  // them.
  virtual const char* failure_text() const = 0;

  // Returns what the journal's name adds to the event file's full name,
  // or nullptr where the name's last character becomes '~' instead, for
  // names of eight and three characters.
  virtual const char* journal_suffix() const = 0;

  // Returns the largest size this process may give a file: every byte a
  // write puts at or past it fails.
  virtual file_offset size_limit() const = 0;

  // Fills bytes with length bytes that no earlier run is likely to have
  // had: from the system's random source, or its clocks where it has none.
  virtual void fill_random(unsigned char* bytes, std::size_t length) = 0;

  // Returns what the platform's storage promises.
  virtual const storage_promises& storage() const = 0;

 protected:
  ~file_system() = default;
};

#endif
