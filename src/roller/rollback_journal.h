// The rollback journal's format: what a journal holds, how it is written
// into a new file and read back, checked, played back and retired. When a
// run makes one and what it does with one it finds is the rewrite's
// business (rewrite.h).
#ifndef DAYTURN_ROLLER_ROLLBACK_JOURNAL_H
#define DAYTURN_ROLLER_ROLLBACK_JOURNAL_H

#include <cstddef>
#include <cstdint>

#include "roller/file_services.h"
#include "roller/journal_layout.h"

// The most bytes of the event file's name that a journal holds: a name
// within a folder, which no platform makes longer than this.
inline constexpr std::size_t JOURNAL_NAME_MAX = FULL_NAME_SIZE < 1024 ? FULL_NAME_SIZE : 1024;
// The last character of a journal's name where the platform's names have
// no room for a suffix.
inline constexpr char JOURNAL_NAME_END = '~';
// The last character of the journal's name instead, where the event file's
// own name ends in JOURNAL_NAME_END.
inline constexpr char JOURNAL_NAME_END_OF_TILDE = '_';

// Writes into path, of size bytes, the journal's name for the event file
// whose full name is full_name: the full name and suffix, or, where suffix
// is nullptr, the same name with its last character changed to '~' ('_'
// where it is a '~' already), which keeps a DOS name valid. Returns false
// when there is none: the name is empty, ends in a separator, or does not
// fit.
bool journal_path(const char* full_name, const char* suffix, char* path, std::size_t size);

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

// What a journal holds, as its header tells it.
struct journal_header {
  file_offset length;  // the event file's original length
  journal_ranges ranges;
  file_offset saved_at;  // where the saved bytes begin in the journal
};

// Whether a journal can hold the event file called name, of length bytes.
enum journal_fit {
  JOURNAL_FITS,
  JOURNAL_NAME_TOO_LONG,  // the name is empty or longer than JOURNAL_NAME_MAX
  JOURNAL_FILE_TOO_LONG,  // the file is longer than a journal tells
};
journal_fit journal_fits(const char* name, file_offset length);

// Returns the bytes of the journal of ranges of the event file called
// name, of length bytes.
file_offset journal_size(const char* name, journal_ranges ranges, file_offset length);

// How writing a journal ended.
enum journal_write_result {
  JOURNAL_WRITTEN,       // complete and on storage
  JOURNAL_WRITE_FAILED,  // the journal could not be written or synced
  JOURNAL_READ_FAILED,   // the event file could not be read
};

// Writes the journal of the ranges of event, called name within its
// folder, under nonce, into the new and empty file journal, and syncs it;
// header gets what it holds.
journal_write_result write_journal(disk_file& journal, disk_file& event, const char* name,
                                   journal_ranges ranges,
                                   const unsigned char (&nonce)[JOURNAL_NONCE_SIZE],
                                   journal_header& header);

// What a file found at the journal's name is to the open event file. The
// mark and the version are read before anything else: a header of another
// version is that version's to read.
enum journal_verdict {
  VERDICT_VALID,          // complete, and written for this file
  VERDICT_DAMAGED,        // this file's journal, cut short or changed: it was
                          // never complete, so the file was never touched
  VERDICT_DEAD,           // one that undoes nothing: retired, empty, zeros
  VERDICT_FOREIGN,        // a journal written for a file of another name
  VERDICT_UNKNOWN,        // a journal of another version of the format
  VERDICT_IMPOSSIBLE,     // this version's mark and version over a header
                          // that no run of this version writes
  VERDICT_NOT_A_JOURNAL,  // a file that no run of this program can have left
  VERDICT_READ_FAILED,
};

// The most bytes of a name a journal tells, its terminator counted.
using journal_name_text = char[JOURNAL_NAME_MAX + 1];

// What judging a journal found, beside the verdict.
struct journal_finding {
  journal_header header;   // what a valid journal holds
  journal_name_text name;  // the name a journal of this version tells,
                           // valid or foreign; empty for any other
  bool marked;             // it begins with the journal's mark
  char oddity[48];         // for VERDICT_IMPOSSIBLE: what no run writes
};

// Reads and checks the whole of the open journal against the open event
// file called name, into found. Names are compared exactly: where a
// journal names the file in another case, whether that name leads to this
// file is the caller's to tell.
journal_verdict judge_journal(disk_file& journal, const char* name, disk_file& event,
                              journal_finding& found);

// Puts the bytes and the length that header tells of back into event from
// journal, and syncs event; returns false on failure.
bool restore_journal(disk_file& journal, const journal_header& header, disk_file& event);

// Marks the open journal retired and syncs it, after which it undoes
// nothing and is still known for this program's; returns false on
// failure.
bool retire_journal(disk_file& journal);

#endif
