// Every failure of the journal's calls ends the run safely; a rewrite
// past the file-size limit does not begin.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "roller/run_driver.h"
#include "support/event_runs.h"
#include "support/memory_disk.h"
#include "unit/journal_cases.h"

namespace {

struct journal_fault {
  const char* name;
  memory_disk::operation op;
  int call;
  failure_kind why;
  int status;
  const char* final_bytes;  // "once": rolled once; "original": untouched
  bool journal_left;
  const char* told;  // what the last line on the error stream ends with
};

// The journal's own failures: where the folder takes no new file the run
// goes on without a journal, and says so; no room for it, or any other
// failure to make one, stops the run before the file changes; a journal
// that might stay behind complete stops the run. Each says what the file
// is now.
TEST(JournalFaults, EachFailureEndsSafely) {
  const std::string original = twelve("12/31/89", "\r\n", "REST\r\n");
  memory_disk clean(original);
  run_on(clean);
  const std::string once = clean.bytes;
  constexpr failure_kind other = FAILURE_OTHER;
  constexpr failure_kind no_room = FAILURE_NO_ROOM;
  const char* as_it_was = "the file is as it was";
  const char* without = "rewritten without a journal: the disk failed";
  const journal_fault cases[] = {
      {"creating", memory_disk::JOURNAL_CREATE, 1, other, EXIT_WRITE_FAILED, "original", false,
       as_it_was},
      {"creating where the folder refuses", memory_disk::JOURNAL_CREATE, 1, FAILURE_REFUSED,
       EXIT_NORMAL, "once", false, without},
      {"creating on a full disk", memory_disk::JOURNAL_CREATE, 1, no_room, EXIT_WRITE_FAILED,
       "original", false, as_it_was},
      {"writing the header", memory_disk::JOURNAL_WRITE, 1, other, EXIT_WRITE_FAILED, "original",
       false, as_it_was},
      {"writing the header on a full disk", memory_disk::JOURNAL_WRITE, 1, no_room,
       EXIT_WRITE_FAILED, "original", false, as_it_was},
      {"writing the original bytes", memory_disk::JOURNAL_WRITE, 2, other, EXIT_WRITE_FAILED,
       "original", false, as_it_was},
      {"writing the original bytes on a full disk", memory_disk::JOURNAL_WRITE, 2, no_room,
       EXIT_WRITE_FAILED, "original", false, as_it_was},
      {"writing the checksum", memory_disk::JOURNAL_WRITE, 3, other, EXIT_WRITE_FAILED,
       "original", false, as_it_was},
      {"syncing", memory_disk::JOURNAL_SYNC, 1, other, EXIT_WRITE_FAILED, "original", false,
       as_it_was},
      {"syncing the folder", memory_disk::FOLDER_SYNC, 1, other, EXIT_WRITE_FAILED, "original",
       false, "the disk failed; its journal's folder cannot be synced, the file is as it was"},
      // The file's own read for the journal's copy is the file's failure,
      // not the journal's: the load reads once first.
      {"reading the file for its journal", memory_disk::READ, 2, other, EXIT_WRITE_FAILED,
       "original", false, "the disk failed; it cannot be read for its journal, the file is as it was"},
      {"closing", memory_disk::JOURNAL_CLOSE, 1, other, EXIT_NORMAL, "once", false, nullptr},
      // An empty journal left behind undoes nothing: the next run removes it.
      {"removing after a failed write", memory_disk::JOURNAL_REMOVE, 1, other, EXIT_WRITE_FAILED,
       "original", true, as_it_was},
      {"looking for one", memory_disk::JOURNAL_FIND, 1, other, EXIT_BAD_EVENT_FILE, "original",
       false, "the disk failed"},
      // Left complete, the journal would undo the run: the next one does.
      // Left complete, the journal would undo the run; retired in the cache
      // it would not: the line promises neither.
      {"retiring", memory_disk::JOURNAL_WRITE, 4, other, EXIT_WRITE_FAILED, "once", true,
       "keeps the rewrite or undoes it, as far as the journal reached the disk"},
      {"syncing the retired header", memory_disk::JOURNAL_SYNC, 2, other, EXIT_WRITE_FAILED,
       "once", true, "keeps the rewrite or undoes it, as far as the journal reached the disk"},
      // A retired journal undoes nothing: the next run removes it.
      {"removing the retired journal", memory_disk::JOURNAL_REMOVE, 1, other, EXIT_NORMAL, "once",
       true, nullptr},
  };
  for (const journal_fault& c : cases) {
    memory_disk disk(original);
    disk.fail(c.op, c.call);
    disk.fails_with = c.why;
    if (c.op == memory_disk::JOURNAL_REMOVE && c.status != EXIT_NORMAL)
      disk.fail(memory_disk::JOURNAL_WRITE, 1);
    told_lines().clear();
    run_record run = run_on(disk);
    EXPECT_EQ(run.result.status, c.status) << c.name;
    if (c.told == nullptr) {
      EXPECT_TRUE(told_lines().empty()) << c.name << ": " << told_lines().front();
    } else {
      ASSERT_FALSE(told_lines().empty()) << c.name;
      const std::string& last = told_lines().back();
      EXPECT_EQ(last.substr(last.size() - std::min(last.size(), std::strlen(c.told))), c.told)
          << c.name << ": " << last;
    }
    EXPECT_EQ(disk.bytes, std::string(c.final_bytes) == "once" ? once : original) << c.name;
    EXPECT_EQ(disk.journal_exists, c.journal_left) << c.name;
    EXPECT_FALSE(disk.is_open) << c.name;
    EXPECT_FALSE(disk.journal_open) << c.name;
    // Whatever the run left, the next one ends with the file rolled once
    // more from one of the two, and no journal.
    memory_disk next = disk.restarted();
    next.fails_with = FAILURE_OTHER;
    EXPECT_EQ(run_on(next).result.status, EXIT_NORMAL) << c.name;
    EXPECT_FALSE(next.journal_exists) << c.name;
    EXPECT_TRUE(next.bytes == once || next.bytes == rolled(original, 2)[2]) << c.name;
  }

  // Where the full name cannot be told there is no journal's name either:
  // the rewrite goes on without one.
  memory_disk nameless(original);
  nameless.tells_full_name = false;
  EXPECT_EQ(run_on(nameless).result.status, EXIT_NORMAL);
  EXPECT_EQ(nameless.bytes, once);
  EXPECT_EQ(nameless.calls(memory_disk::JOURNAL_FIND), 0);
  EXPECT_EQ(nameless.calls(memory_disk::JOURNAL_CREATE), 0);
}

// Every byte a rewrite writes must lie below the file-size limit: one that
// would reach it does not begin, and leaves the file as it was.
TEST(JournalFaults, RewritePastTheSizeLimitDoesNotBegin) {
  const struct {
    const char* name;
    std::string original;
    std::size_t written;  // where the rewrite's last written byte ends
  } cases[] = {
      // Shrinking: the rest moves, and every byte up to the new end is written.
      {"shrinking", twelve("12/31/89", "\r\n", std::string(3000, 'r')),
       twelve("010190", "\r\n", std::string(3000, 'r')).size()},
      // Keeping the length: only the entries are written.
      {"full lines", full_lines("123189", std::string(3000, 'r')), 672},
  };
  for (const auto& c : cases) {
    for (bool under : {false, true}) {
      memory_disk disk(c.original);
      disk.file_size_limit = static_cast<file_offset>(c.written) - (under ? 0 : 1);
      run_record run = run_on(disk);
      EXPECT_EQ(run.result.status, under ? EXIT_NORMAL : EXIT_WRITE_FAILED) << c.name << under;
      EXPECT_EQ(disk.bytes == c.original, !under) << c.name << under;
      EXPECT_FALSE(disk.journal_exists) << c.name << under;
      if (!under) {
        EXPECT_EQ(disk.calls(memory_disk::JOURNAL_CREATE), 0) << c.name;
      }
    }
  }
}

}  // namespace
