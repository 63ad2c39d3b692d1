// What the tests share: event files made of repeated entries, journals for
// them, and a whole run on the in-memory disk with its reports captured.
#ifndef DAYTURN_TESTS_EVENT_RUNS_H
#define DAYTURN_TESTS_EVENT_RUNS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "roller/rollback_journal.h"
#include "roller/run_driver.h"
#include "support/memory_disk.h"

// Returns count entries dated date, each line ended by end.
std::string entries(int count, const std::string& date, const std::string& end = "\r\n");

// Returns twelve entries dated date, each line ended by end, and rest.
std::string twelve(const std::string& date, const std::string& end = "\r\n",
                   const std::string& rest = "");

// Returns twelve entries dated date whose lines are as long as their
// fields allow, 672 bytes in all, and rest.
std::string full_lines(const std::string& date, const std::string& rest = "");

// Returns twelve entries of bytes bytes in all, 204 to 672, CR LF ended,
// whose long lines differ in length by one at most: a rewrite of them that
// moves no date keeps the length.
std::string entries_of_size(std::size_t bytes);

// Returns size bytes to follow the entries: letters in a pattern that does
// not repeat within a copy step, so that a byte moved to the wrong place
// shows.
std::string rest_bytes(std::size_t size);

// Returns what a shrinking rewrite of original into rolled, cut short
// after its entries were written, leaves: the new entries in front of the
// old file's tail.
std::string mixed_file(const std::string& original, const std::string& rolled);

// Returns the journal that a run on an event file whose bytes were
// original, called name within its folder, leaves complete when it is
// stopped before the file changes.
std::string complete_journal(const std::string& original, const char* name);

// A journal as a test forges it: its header's fields, the event file's
// name and the saved bytes, laid out as journal_layout.h tells, under a
// right checksum whatever the fields tell.
struct journal_forgery {
  std::string name = "WEEK.evt";
  std::uint64_t length = 0;  // the event file's original length
  std::uint64_t head = 0;    // the saved bytes from offset 0 to head
  std::uint64_t tail = 0;    // the saved bytes from tail to the length
  std::string saved;         // the saved head, then the saved tail
  std::uint64_t nonce = 0x0807060504030201ull;  // its first bytes seed the checksum
  unsigned char version = JOURNAL_VERSION;
  unsigned char state = JOURNAL_LIVE;
  long name_length = -1;  // the name's length as the header tells it; -1: the name's own
};

// Returns the journal that forgery tells of.
std::string forge_journal(const journal_forgery& forgery);

// Returns the fields of journal, a complete one: forge_journal gives it back.
journal_forgery read_forgery(const std::string& journal);

// Returns journal, a complete one, with field set to value and a right
// checksum: a journal that passes every check of its checksum whatever
// its fields tell.
template <class field_type, class value_type>
std::string with_field(const std::string& journal, field_type journal_forgery::*field,
                       value_type value) {
  journal_forgery forgery = read_forgery(journal);
  forgery.*field = static_cast<field_type>(value);
  return forge_journal(forgery);
}

// How a run on the in-memory disk ended, and what it printed on the way.
struct run_record {
  run_result result;  // status -1: the run was stopped
  std::string reports;
};

// The platform texts of the runs on the in-memory disk, which never ask
// for help.
inline constexpr platform_texts TEST_TEXTS{"", "", "", false, ""};

// Runs dayturn on the event file "WEEK" of disk.
run_record run_on(memory_disk& disk);

// Fails the test once for the case called name, listing each of its faults;
// nothing when there are none.
void expect_no_faults(const std::string& name, const std::vector<std::string>& faults);

#endif
