// The rollback journal through the in-memory disk: a run stopped at every
// call, as by a kill or a power loss, and every failure of the journal.
#include "roller/rollback_journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_runs.h"
#include "memory_disk.h"
#include "roller/run_driver.h"

namespace {

TEST(JournalPath, LastCharacterBecomesATilde) {
  const struct {
    const char* event;
    const char* journal;  // nullptr: the file gets no journal
  } cases[] = {
      {"WEEK.evt", "WEEK.ev~"},   {"WEEK.DAT", "WEEK.DA~"},
      {"WEEK.", "WEEK~"},         {"OLD.DIR/WEEK", "OLD.DIR/WEE~"},
      {"A", "~"},                 {"WEEK.EV~", nullptr},  // it would be its own journal
      {"", nullptr},
  };
  for (const auto& c : cases) {
    char path[EVENT_PATH_SIZE];
    bool made = journal_path(c.event, path, sizeof path);
    EXPECT_EQ(made, c.journal != nullptr) << c.event;
    if (made && c.journal) {
      EXPECT_STREQ(path, c.journal) << c.event;
    }
  }
  char small[4];
  EXPECT_FALSE(journal_path("WEEK.evt", small, sizeof small));
}

TEST(JournalChecksum, SameHoweverCutAndChangedByAnyByte) {
  std::string data;
  for (int i = 0; i < 1000; ++i) data += static_cast<char>(i * 7 + i / 13);
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  journal_checksum whole;
  whole.add(bytes, data.size());
  for (std::size_t cut : {1u, 3u, 8u, 13u, 999u}) {
    journal_checksum pieces;
    for (std::size_t at = 0; at < data.size(); at += cut)
      pieces.add(bytes + at, std::min(cut, data.size() - at));
    EXPECT_EQ(pieces.value(), whole.value()) << cut;
  }
  for (std::size_t at : {0u, 5u, 500u, 996u, 999u}) {
    std::string changed = data;
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    journal_checksum other;
    other.add(reinterpret_cast<const unsigned char*>(changed.data()), changed.size());
    EXPECT_NE(other.value(), whole.value()) << at;
  }
  journal_checksum longer;
  longer.add(bytes, data.size());
  longer.add(reinterpret_cast<const unsigned char*>("\0"), 1);
  EXPECT_NE(longer.value(), whole.value()) << "a trailing zero byte";
}

struct rewrite_case {
  const char* name;
  std::string original;
};

// The rewrites that change the file's length, the move taking several
// steps of the copy buffer in the last one.
std::vector<rewrite_case> length_changing_rewrites() {
  return {
      {"growing", twelve("010190", "\n")},
      {"shrinking", twelve("12/31/89")},
      {"moving", twelve("12/31/89", "\r\n", std::string(150000, 'r') + "\r\n")},
  };
}

// Returns every disk that a run on start, stopped at call stop, can leave:
// as a kill leaves it, and as a power loss does, with each number of the
// event file's unsynced changes landed. Empty when the run ends first.
std::vector<memory_disk> stopped_disks(const memory_disk& start, int stop) {
  memory_disk run = start.restarted();
  run.stop_at(stop);
  if (run_on(run).result.status != -1) return {};
  std::vector<memory_disk> disks{run.restarted()};
  for (int landed = 0; landed <= run.unsynced_changes(); ++landed) {
    memory_disk lost = run;
    lost.lose_power(landed);
    disks.push_back(lost.restarted());
  }
  return disks;
}

// Returns the file rolled count times by runs that end normally.
std::vector<std::string> rolled(const std::string& original, int count) {
  std::vector<std::string> files{original};
  memory_disk disk(original);
  for (int i = 0; i < count; ++i) {
    run_on(disk);
    files.push_back(disk.bytes);
    disk = disk.restarted();
  }
  return files;
}

// A run stopped at any call, by a kill or a power loss, is followed by a
// run that finds the file as it was or as the stopped run left it once
// done, and rolls it once more with a normal run's reports. A stop of that
// run while it puts the file back leaves no mix either.
TEST(JournalRecovery, StoppedAtEveryCallTheNextRunSeesOldOrNew) {
  for (const rewrite_case& c : length_changing_rewrites()) {
    const std::vector<std::string> files = rolled(c.original, 3);
    memory_disk clean(c.original);
    run_on(clean);
    ASSERT_GT(clean.calls(memory_disk::JOURNAL_SYNC), 0) << c.name << ": no journal";
    std::string reports[3];
    for (int i = 0; i < 3; ++i) {
      memory_disk disk(files[static_cast<std::size_t>(i)]);
      reports[i] = run_on(disk).reports;
    }

    int undone = 0, finished = 0, stopped_again = 0;
    for (int stop = 1;; ++stop) {
      std::vector<memory_disk> disks = stopped_disks(memory_disk(c.original), stop);
      if (disks.empty()) break;
      for (std::size_t k = 0; k < disks.size(); ++k) {
        const std::string what = std::string(c.name) + ", stopped at call " +
                                 std::to_string(stop) + (k == 0 ? ", killed" : ", power lost");
        memory_disk next = disks[k].restarted();
        run_record after = run_on(next);
        EXPECT_EQ(after.result.status, EXIT_NORMAL) << what;
        EXPECT_STREQ(after.result.message, "Normal Exit") << what;
        EXPECT_FALSE(next.journal_exists) << what;
        if (next.bytes == files[1]) {
          ++undone;
          EXPECT_EQ(after.reports, reports[0]) << what;
        } else {
          ++finished;
          EXPECT_EQ(next.bytes, files[2]) << what << ": neither the old file nor the new";
          EXPECT_EQ(after.reports, reports[1]) << what;
        }
        if (!disks[k].journal_exists) continue;
        // The next run puts the file back from the journal: stop it too.
        for (int again = 1;; ++again) {
          std::vector<memory_disk> twice = stopped_disks(disks[k], again);
          if (twice.empty()) break;
          for (const memory_disk& disk : twice) {
            memory_disk third = disk.restarted();
            EXPECT_EQ(run_on(third).result.status, EXIT_NORMAL) << what;
            EXPECT_TRUE(third.bytes == files[1] || third.bytes == files[2])
                << what << ", then at call " << again << " of the next run";
            ++stopped_again;
          }
        }
      }
    }
    // Both outcomes occur: a stop before the journal is on storage undoes
    // the run, a stop after the file's sync keeps it.
    EXPECT_GT(undone, 0) << c.name;
    EXPECT_GT(finished, 0) << c.name;
    EXPECT_GT(stopped_again, 0) << c.name;
  }
}

// The steady state needs no journal.
TEST(JournalRecovery, SameLengthRewriteWritesNoJournal) {
  memory_disk disk(twelve("010190", "\r\n", "REST\r\n"));
  ASSERT_EQ(run_on(disk).result.status, EXIT_NORMAL);
  EXPECT_EQ(disk.calls(memory_disk::JOURNAL_CREATE), 0);
  EXPECT_EQ(disk.calls(memory_disk::JOURNAL_FIND), 1);
  EXPECT_EQ(disk.journal_name, "WEEK.ev~");
  EXPECT_EQ(disk.calls(memory_disk::WRITE), 1);
}

struct journal_fault {
  const char* name;
  memory_disk::operation op;
  int call;
  int status;
  const char* final_bytes;  // "once": rolled once; "original": untouched
  bool journal_left;
};

// The journal's own failures: where none can be written the run goes on
// without one; a journal that might stay behind stops the run first.
TEST(JournalFaults, EachFailureEndsSafely) {
  const std::string original = twelve("12/31/89", "\r\n", "REST\r\n");
  memory_disk clean(original);
  run_on(clean);
  const std::string once = clean.bytes;
  const journal_fault cases[] = {
      {"telling the identity", memory_disk::IDENTITY, 1, EXIT_NORMAL, "once", false},
      {"creating", memory_disk::JOURNAL_CREATE, 1, EXIT_NORMAL, "once", false},
      {"writing the header", memory_disk::JOURNAL_WRITE, 1, EXIT_NORMAL, "once", false},
      {"writing the original bytes", memory_disk::JOURNAL_WRITE, 2, EXIT_NORMAL, "once",
       false},
      {"writing the checksum", memory_disk::JOURNAL_WRITE, 3, EXIT_NORMAL, "once", false},
      {"syncing", memory_disk::JOURNAL_SYNC, 1, EXIT_NORMAL, "once", false},
      {"closing", memory_disk::JOURNAL_CLOSE, 1, EXIT_NORMAL, "once", false},
      {"removing after a failed write", memory_disk::JOURNAL_REMOVE, 1, EXIT_WRITE_FAILED,
       "original", true},
      {"looking for one", memory_disk::JOURNAL_FIND, 1, EXIT_BAD_EVENT_FILE, "original",
       false},
  };
  for (const journal_fault& c : cases) {
    memory_disk disk(original);
    disk.fail(c.op, c.call);
    if (c.op == memory_disk::JOURNAL_REMOVE) disk.fail(memory_disk::JOURNAL_WRITE, 1);
    run_record run = run_on(disk);
    EXPECT_EQ(run.result.status, c.status) << c.name;
    EXPECT_EQ(disk.bytes, std::string(c.final_bytes) == "once" ? once : original) << c.name;
    EXPECT_EQ(disk.journal_exists, c.journal_left) << c.name;
    EXPECT_FALSE(disk.is_open) << c.name;
    EXPECT_FALSE(disk.journal_open) << c.name;
  }

  // A journal that cannot be removed after the rewrite would undo it at the
  // next run: the run fails, and the next one undoes it and rolls once.
  memory_disk stuck(original);
  stuck.fail(memory_disk::JOURNAL_REMOVE, 1);
  run_record run = run_on(stuck);
  EXPECT_EQ(run.result.status, EXIT_WRITE_FAILED);
  EXPECT_STREQ(run.result.message, "ERROR WRITING EVENT FILE");
  EXPECT_EQ(stuck.bytes, once);
  ASSERT_TRUE(stuck.journal_exists);
  memory_disk next = stuck.restarted();
  EXPECT_EQ(run_on(next).result.status, EXIT_NORMAL);
  EXPECT_EQ(next.bytes, once);
  EXPECT_FALSE(next.journal_exists);
}

// Returns the journal a run on original leaves when stopped just before it
// touches the event file, written for the file with identity id.
std::string complete_journal(const std::string& original, const std::string& id) {
  memory_disk disk(original);
  disk.file_id = id;
  disk.fail(memory_disk::RESERVE, 1);
  disk.fail(memory_disk::JOURNAL_REMOVE, 1);
  disk.fail(memory_disk::TRUNCATE, 1);  // nor is it put back
  run_on(disk);
  EXPECT_TRUE(disk.journal_exists);
  return disk.journal;
}

// Returns a disk holding the event file original and, beside it, journal.
memory_disk with_journal(const std::string& original, const std::string& journal) {
  memory_disk disk(original);
  disk.journal_exists = true;
  disk.journal = journal;
  return disk;
}

struct found_case {
  const char* name;
  std::string journal;
  bool left_alone;
};

// What a run does with a journal it finds at the start: only a complete one
// for this file changes the file; a damaged or cut one is removed; one for
// another file, and a file that is no journal, are left as they are.
TEST(JournalFound, OnlyACompleteJournalForThisFileIsUsed) {
  const std::string original = twelve("010190", "\n");
  // The journal of a file whose bytes were different: restoring it shows.
  const std::string earlier = twelve("030389", "\n");
  const std::string valid = complete_journal(earlier, "memory event file");
  const std::string foreign = complete_journal(earlier, "another event file");
  std::string flipped = valid;
  flipped[JOURNAL_HEADER_SIZE + 3] ^= 1;
  const found_case cases[] = {
      {"empty", "", false},
      {"part of the mark", valid.substr(0, 3), false},
      {"header only", valid.substr(0, JOURNAL_HEADER_SIZE), false},
      {"cut in the bytes", valid.substr(0, JOURNAL_HEADER_SIZE + 40), false},
      {"cut before the checksum", valid.substr(0, valid.size() - 1), false},
      {"a byte too many", valid + "x", false},
      {"a changed byte", flipped, false},
      {"for another file", foreign, true},
      {"no journal at all", "some notes of the user's\r\n", true},
  };
  for (const found_case& c : cases) {
    memory_disk disk = with_journal(original, c.journal);
    run_record run = run_on(disk);
    EXPECT_EQ(run.result.status, EXIT_NORMAL) << c.name;
    EXPECT_EQ(run.reports.substr(0, 6), "010190") << c.name << ": the file was changed";
    EXPECT_EQ(disk.journal_exists, c.left_alone) << c.name;
    if (c.left_alone) {
      EXPECT_EQ(disk.journal, c.journal) << c.name;
    }
  }

  memory_disk disk = with_journal(original, valid);
  run_record run = run_on(disk);
  EXPECT_EQ(run.result.status, EXIT_NORMAL);
  EXPECT_EQ(run.reports.substr(0, 6), "030389") << "the journal was not used";
  EXPECT_FALSE(disk.journal_exists);

  // Putting the file back fails: the journal stays for the next run.
  memory_disk failing = with_journal(original, valid);
  failing.fail(memory_disk::WRITE, 1);
  run = run_on(failing);
  EXPECT_EQ(run.result.status, EXIT_WRITE_FAILED);
  EXPECT_EQ(failing.journal, valid);
  EXPECT_EQ(run.reports, "");

  memory_disk unreadable = with_journal(original, valid);
  unreadable.fail(memory_disk::JOURNAL_READ, 2);
  run = run_on(unreadable);
  EXPECT_EQ(run.result.status, EXIT_BAD_EVENT_FILE);
  EXPECT_STREQ(run.result.message, "ERROR READING EVENT FILE");
  EXPECT_EQ(unreadable.bytes, original);
  EXPECT_EQ(unreadable.journal, valid);
}

}  // namespace
