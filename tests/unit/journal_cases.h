// What the journal's unit suites share: the checksum routine held to its
// tables, and an event file's successive rolls on the in-memory disk.
#ifndef DAYTURN_TESTS_UNIT_JOURNAL_CASES_H
#define DAYTURN_TESTS_UNIT_JOURNAL_CASES_H

#include <string>
#include <vector>

#include "roller/crc32c.h"
#include "support/event_runs.h"
#include "support/memory_disk.h"

// The table routine is forced for as long as one of these lives.
struct tables_forced {
  tables_forced() { crc32c_allow_instruction(false); }
  ~tables_forced() { crc32c_allow_instruction(true); }
  tables_forced(const tables_forced&) = delete;
  tables_forced& operator=(const tables_forced&) = delete;
};

// Returns the file rolled count times by runs that end normally.
inline std::vector<std::string> rolled(const std::string& original, int count) {
  std::vector<std::string> files{original};
  memory_disk disk(original);
  for (int i = 0; i < count; ++i) {
    run_on(disk);
    files.push_back(disk.bytes);
    disk = disk.restarted();
  }
  return files;
}

#endif
