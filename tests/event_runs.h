// What the tests share: event files made of repeated entries, journals for
// them, and a whole run on the in-memory disk with its reports captured.
#ifndef DAYTURN_TESTS_EVENT_RUNS_H
#define DAYTURN_TESTS_EVENT_RUNS_H

#include <cstddef>
#include <string>
#include <vector>

#include "memory_disk.h"
#include "roller/rollback_journal.h"
#include "roller/run_driver.h"

// Returns count entries dated date, each line ended by end.
std::string entries(int count, const std::string& date, const std::string& end = "\r\n");

// Returns twelve entries dated date, each line ended by end, and rest.
std::string twelve(const std::string& date, const std::string& end = "\r\n",
                   const std::string& rest = "");

// Returns twelve entries dated date whose lines are as long as their
// fields allow, 672 bytes in all, and rest.
std::string full_lines(const std::string& date, const std::string& rest = "");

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

// Where a journal's header keeps its fields, each number least
// significant byte first, as rollback_journal.cc writes them: the tests'
// one copy of that layout.
struct journal_layout {
  static constexpr std::size_t VERSION_AT = 8;
  static constexpr std::size_t NAME_LENGTH_AT = 10;  // 2 bytes
  static constexpr std::size_t NONCE_AT = 16;        // its first 4 bytes seed the checksum
  static constexpr std::size_t LENGTH_AT = 24;       // 8 bytes each from here
  static constexpr std::size_t HEAD_AT = 32;
  static constexpr std::size_t TAIL_AT = 40;
};

// Returns journal, a complete one, with the ranges ranges in its header,
// saved in place of the bytes it saved, and a right checksum over it all:
// a journal that passes every check of its checksum whatever its ranges
// tell.
std::string resealed_journal(const std::string& journal, journal_ranges ranges,
                             const std::string& saved);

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
