// The rollback journal. Before a rewrite that changes the event file's
// length, the file's identity, length and every original byte go into a
// journal beside it, under a checksum, and reach storage before the file
// changes. The journal is removed once the rewritten file has reached
// storage. A run that finds a complete journal for its file was preceded by
// one that was cut short: it puts the file back as it was, so that the
// next run sees either the old file or the new one, never a mix.
#ifndef DAYTURN_ROLLER_ROLLBACK_JOURNAL_H
#define DAYTURN_ROLLER_ROLLBACK_JOURNAL_H

#include <cstddef>
#include <cstdint>

#include "roller/file_services.h"

// The journal's fixed header: a mark, the original length, the identity.
inline constexpr std::size_t JOURNAL_HEADER_SIZE = 128;
// The checksum behind the original bytes.
inline constexpr std::size_t JOURNAL_TRAILER_SIZE = 8;
inline constexpr char JOURNAL_MARK[8] = {'D', 'A', 'Y', 'T', 'U', 'R', 'N', 'J'};
// The last character of a journal's name.
inline constexpr char JOURNAL_NAME_END = '~';

// Writes into path, of size bytes, the journal's name for event_path: the
// same name with its last character changed to '~', which keeps a DOS name
// valid. Returns false when there is none: the name ends in '~' already, or
// path is too small.
bool journal_path(const char* event_path, char* path, std::size_t size);

// A checksum over a stream of bytes, the same however the stream is cut
// into pieces: two multiplicative hashes over alternate 32-bit words.
struct journal_checksum {
  std::uint32_t lanes[2] = {0x811C9DC5u, 0x01000193u};
  unsigned char pending[8] = {};
  std::size_t pending_length = 0;

  void add(const unsigned char* data, std::size_t length);
  // Returns the checksum of everything added.
  std::uint64_t value() const;
};

// What writing a journal came to.
enum journal_result {
  JOURNAL_WRITTEN,  // complete and on storage: the file may change
  JOURNAL_NONE,     // none could be written and none is left: go on without
  JOURNAL_FAILED,   // stop, leaving the file as it is
};

// Journals every byte of the open event file at path, in files.
journal_result write_journal(file_system& files, disk_file& event, const char* path);

enum recovery_result {
  RECOVERY_DONE,          // the file is as a complete run or no run left it
  RECOVERY_READ_FAILED,   // the journal cannot be read
  RECOVERY_WRITE_FAILED,  // the file could not be put back, or a journal removed
};

// Looks for the journal at path and acts on what it finds: a complete one
// written for this file puts the file's bytes and length back, syncs the
// file and is removed; one cut short or damaged is removed, as the file was
// never touched; one written for another file, or a file that is no
// journal, is left alone.
recovery_result recover_journal(file_system& files, disk_file& event, const char* path);

#endif
