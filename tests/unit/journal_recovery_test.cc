// A journal played back: it holds only what the rewrite changes, and
// either checksum routine reads what the other wrote.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "roller/crc32c.h"
#include "roller/run_driver.h"
#include "support/event_runs.h"
#include "support/memory_disk.h"
#include "unit/journal_cases.h"

namespace {

// A journal is read alike whichever routine made its checksum: a run
// killed while it moves the file, its journal complete, is undone by a
// next run that checks the journal with the other routine.
TEST(JournalRecovery, EitherChecksumRoutineReadsTheOthersJournal) {
  if (!crc32c_by_instruction()) GTEST_SKIP() << "no crc32 instruction on this processor or build";
  const std::string original = twelve("12/31/89", "\r\n", std::string(5000, 'r') + "\r\n");
  const std::vector<std::string> files = rolled(original, 1);
  for (bool written_by_tables : {false, true}) {
    const char* what = written_by_tables ? "written by the tables" : "written by the instruction";
    int undone = 0;
    for (int stop = 1;; ++stop) {
      memory_disk run(original);
      run.stop_at(stop);
      {
        std::optional<tables_forced> forced;
        if (written_by_tables) forced.emplace();
        if (run_on(run).result.status != -1) break;
      }
      memory_disk next = run.restarted();
      // Only a file caught part-way needs the journal to be whole.
      if (!next.journal_exists || next.bytes == original || next.bytes == files[1]) continue;
      std::optional<tables_forced> forced;
      if (!written_by_tables) forced.emplace();
      EXPECT_EQ(run_on(next).result.status, EXIT_NORMAL) << what << ", stopped at call " << stop;
      EXPECT_EQ(next.bytes, files[1]) << what << ", stopped at call " << stop;
      ++undone;
    }
    EXPECT_GT(undone, 0) << what;
  }
}

// A rewrite that is one write within a sector needs no journal; one that
// moves nothing journals only what it changes, however long the rest.
TEST(JournalRecovery, JournalHoldsOnlyWhatTheRewriteChanges) {
  memory_disk small(twelve("010190", "\r\n", "REST\r\n"));
  ASSERT_EQ(run_on(small).result.status, EXIT_NORMAL);
  EXPECT_EQ(small.calls(memory_disk::JOURNAL_CREATE), 0);
  // Only the names are looked at: the journal's, and the one earlier
  // versions gave it.
  EXPECT_EQ(small.looked_for, (std::vector<std::string>{"WEEK.evt-journal", "WEEK.ev~"}));
  EXPECT_EQ(small.calls(memory_disk::WRITE), 1);

  const std::string rest(300000, 'r');
  memory_disk large(full_lines("123189", rest));
  ASSERT_EQ(run_on(large).result.status, EXIT_NORMAL);
  EXPECT_EQ(large.bytes, full_lines("010190", rest));
  EXPECT_EQ(large.calls(memory_disk::JOURNAL_CREATE), 1);
  // The header, the entries, the checksum and the zeroed header; the rest
  // is neither read nor copied: the reads are the load's two and the
  // journal's one of the entries.
  EXPECT_EQ(large.calls(memory_disk::JOURNAL_WRITE), 4);
  EXPECT_EQ(large.calls(memory_disk::READ), 3);
}

// A rewrite that keeps the length and is one write of a sector at most
// needs no journal: one sync. A byte more, and it is journaled: the
// journal, its folder, the file and the retired header.
TEST(JournalRecovery, OneSectorIsTheBoundOfAWholeWrite) {
  const struct {
    std::size_t bytes;
    int syncs;
    int journals;
  } cases[] = {{511, 1, 0}, {512, 1, 0}, {513, 4, 1}};
  for (const auto& c : cases) {
    const std::string original = entries_of_size(c.bytes);
    ASSERT_EQ(original.size(), c.bytes);
    memory_disk disk(original);
    ASSERT_EQ(run_on(disk).result.status, EXIT_NORMAL) << c.bytes;
    EXPECT_EQ(disk.bytes.size(), c.bytes);
    EXPECT_EQ(disk.calls(memory_disk::SYNC) + disk.calls(memory_disk::JOURNAL_SYNC) +
                  disk.calls(memory_disk::FOLDER_SYNC),
              c.syncs)
        << c.bytes;
    EXPECT_EQ(disk.calls(memory_disk::JOURNAL_CREATE), c.journals) << c.bytes;
  }
}

}  // namespace
