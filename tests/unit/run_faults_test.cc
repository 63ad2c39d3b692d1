// A whole run on the in-memory disk with each of its file calls failing
// in turn: every failure is reported.
#include <gtest/gtest.h>

#include <string>

#include "roller/run_driver.h"
#include "support/event_runs.h"
#include "support/memory_disk.h"

namespace {

using namespace std::string_literals;

struct fault_case {
  const char* name;
  std::string bytes;
  memory_disk::operation op;
  int call;
  int status;
  const char* message;
  bool kept;  // the file is left byte for byte as it was
  // The platform tells no full name, so the rewrite has no journal to put
  // the file back: what the failing call leaves is what the run gives back.
  bool without_journal = false;
};

// Each failing call of the file layer ends the run with its own message and
// status. A run refused before the store leaves the file untouched, and so
// does a failed rewrite that the journal puts back.
TEST(RunFaults, EveryFailingCallIsReported) {
  const std::string shrinking = entries(12, "12/31/89") + "REST\r\n";
  const std::string growing = entries(12, "010190", "\n") + "REST\n";
  const std::string same = entries(12, "010190") + "REST\r\n";
  const std::string beyond_head = same + std::string(2000, 'r');
  const char* const read_error = "ERROR READING EVENT FILE";
  const char* const write_error = "ERROR WRITING EVENT FILE";
  const fault_case cases[] = {
      {"open", same, memory_disk::OPEN, 1, EXIT_OPEN_FAILED, "ERROR OPENING EVENT FILE",
       true},
      {"reading the entries", same, memory_disk::READ, 1, EXIT_BAD_EVENT_FILE, read_error,
       true},
      {"reading the last byte", beyond_head, memory_disk::READ, 2, EXIT_BAD_EVENT_FILE,
       read_error, true},
      {"reading to journal the file", shrinking, memory_disk::READ, 2, EXIT_WRITE_FAILED,
       write_error, true},
      {"securing room", growing, memory_disk::RESERVE, 1, EXIT_WRITE_FAILED, write_error,
       true},
      {"securing room without a journal", growing, memory_disk::RESERVE, 1, EXIT_WRITE_FAILED,
       write_error, true, true},
      {"reading to move the rest", shrinking, memory_disk::READ, 3, EXIT_WRITE_FAILED,
       write_error, true},
      {"writing the moved rest", growing, memory_disk::WRITE, 1, EXIT_WRITE_FAILED,
       write_error, true},
      {"writing the entries", same, memory_disk::WRITE, 1, EXIT_WRITE_FAILED, write_error,
       true},
      {"writing the entries after a move", shrinking, memory_disk::WRITE, 2,
       EXIT_WRITE_FAILED, write_error, true},
      {"cutting the file", shrinking, memory_disk::TRUNCATE, 1, EXIT_WRITE_FAILED,
       write_error, true},
      {"syncing a moved file", shrinking, memory_disk::SYNC, 1, EXIT_WRITE_FAILED,
       write_error, true},
      {"syncing", same, memory_disk::SYNC, 1, EXIT_WRITE_FAILED, write_error, false},
      {"closing", same, memory_disk::CLOSE, 1, EXIT_WRITE_FAILED, write_error, false},
  };
  for (const fault_case& c : cases) {
    memory_disk file(c.bytes);
    file.tells_full_name = !c.without_journal;
    file.fail(c.op, c.call);
    run_result result = run_on(file).result;
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_STREQ(result.message, c.message) << c.name;
    EXPECT_GE(file.calls(c.op), c.call) << c.name << ": the failing call was not made";
    EXPECT_FALSE(file.is_open) << c.name;
    EXPECT_FALSE(file.journal_exists) << c.name;
    if (c.kept) {
      EXPECT_EQ(file.bytes, c.bytes) << c.name;
    }
    if (c.status != EXIT_WRITE_FAILED) {
      EXPECT_EQ(file.calls(memory_disk::WRITE) + file.calls(memory_disk::RESERVE) +
                    file.calls(memory_disk::TRUNCATE),
                0)
          << c.name;
    }
  }
}

// When the run succeeds it writes exactly what the store builds: the entries
// first, the rest moved behind them, the file cut where the rest ends.
TEST(RunFaults, NoFaultMeansNormalExit) {
  memory_disk file(entries(12, "12/31/89") + "REST\r\n\x1A");
  run_result result = run_on(file).result;
  EXPECT_EQ(result.status, EXIT_NORMAL);
  EXPECT_STREQ(result.message, "Normal Exit");
  EXPECT_EQ(file.bytes, entries(12, "010190") + "REST\r\n");
  EXPECT_EQ(file.calls(memory_disk::SYNC), 1);
}

}  // namespace
