// The rollback journal. Before a rewrite that could leave a mix of old and
// new bytes after a kill or a power loss, the original bytes that the
// rewrite will change, and the file's length, go into a journal beside the
// file, under a checksum, and reach storage before the file changes. Once
// the rewritten file has reached storage, the journal's header is zeroed
// and synced, which commits the run, and the journal is removed. A run
// that finds a complete journal for its file was preceded by one that was
// cut short: it puts those bytes back, so that the next run sees either
// the old file or the new one, never a mix.
#ifndef DAYTURN_ROLLER_ROLLBACK_JOURNAL_H
#define DAYTURN_ROLLER_ROLLBACK_JOURNAL_H

#include <cstddef>
#include <cstdint>

#include "roller/file_services.h"

// The journal's fixed header: the mark, the format's version, the nonce,
// the lengths; the event file's name follows it. Zeroed, it is a journal
// that undoes nothing.
inline constexpr std::size_t JOURNAL_HEADER_SIZE = 64;
inline constexpr char JOURNAL_MARK[8] = {'D', 'A', 'Y', 'T', 'U', 'R', 'N', 'J'};
inline constexpr unsigned char JOURNAL_VERSION = 1;
// The most bytes of the event file's name that a journal holds: a name
// within a folder, which no platform makes longer than this.
inline constexpr std::size_t JOURNAL_NAME_MAX = FULL_NAME_SIZE < 1024 ? FULL_NAME_SIZE : 1024;
// The checksum behind the saved bytes.
inline constexpr std::size_t JOURNAL_TRAILER_SIZE = 4;
// The last character of a journal's name.
inline constexpr char JOURNAL_NAME_END = '~';
// Storage writes a sector whole: a rewrite that is one write of at most
// this many bytes at offset 0, keeping the length, needs no journal.
inline constexpr std::size_t SECTOR_SIZE = 512;

// Writes into path, of size bytes, the journal's name for the event file
// whose full name is full_name: the same name with its last character
// changed to '~', which keeps a DOS name valid. Returns false when there is
// none: the name is empty, ends in '~' or a separator, or does not fit.
bool journal_path(const char* full_name, char* path, std::size_t size);

// Returns the event file's name within its folder: the part of full_name
// after its last '/', '\' or ':'.
const char* name_in_folder(const char* full_name);

// CRC-32C (Castagnoli) over a stream of bytes, from seed: every bit of it
// depends on every bit of the stream, however the stream is cut.
struct journal_checksum {
  std::uint32_t value;

  explicit journal_checksum(std::uint32_t seed = 0) : value(~seed) {}
  void add(const unsigned char* data, std::size_t length);
  // Returns the checksum of everything added.
  std::uint32_t result() const { return ~value; }
};

// The ranges of the event file that a journal saves: the bytes before
// head, and the bytes from tail to the end.
struct journal_ranges {
  file_offset head;
  file_offset tail;
};

// What writing a journal came to.
enum journal_result {
  JOURNAL_WRITTEN,  // complete and on storage: the file may change
  JOURNAL_NONE,     // none could be written and none is left: go on without
  JOURNAL_FAILED,   // stop, leaving the file as it is
};

// Journals the ranges of event, whose name within its folder is name, at
// path in files; on JOURNAL_WRITTEN, journal is the journal, still open.
journal_result write_journal(file_system& files, disk_file& event, const char* name,
                             const char* path, journal_ranges ranges, disk_file*& journal);

// Puts the bytes and the length that the open journal, written for the
// event file called name, saved back into event and syncs it; returns
// false on failure.
bool restore_from_journal(disk_file& journal, const char* name, disk_file& event);

// Commits the run whose open journal, at path, is no longer needed: zeroes
// and syncs its header, closes and removes it. Returns false when the
// header could not be zeroed; a journal that is zeroed undoes nothing, so
// it does no harm if its removal fails or is lost.
bool retire_journal(file_system& files, disk_file& journal, const char* path);

enum recovery_result {
  RECOVERY_DONE,           // the file is as a complete run or no run left it
  RECOVERY_READ_FAILED,    // the journal cannot be read, or its state known
  RECOVERY_WRITE_FAILED,   // the file could not be put back
};

// Looks for the journal at path and acts on what it finds: a complete one
// written for the event file called name puts its saved bytes back, syncs
// the file and is retired; one cut short or zeroed is removed, as it undoes
// nothing; one of an unknown version is left, and the run must stop; one
// written for another file, one someone else may have written, or a file
// that is no journal is left alone.
recovery_result recover_journal(file_system& files, disk_file& event, const char* name,
                                const char* path);

#endif
