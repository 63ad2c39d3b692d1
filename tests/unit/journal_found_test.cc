// What a run does with what it finds at its journal's name: only a
// complete journal of this file is played back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "roller/run_driver.h"
#include "support/event_runs.h"
#include "support/memory_disk.h"
#include "unit/journal_cases.h"

namespace {

// What a run does with a file found at the journal's name.
enum found_outcome {
  REMOVED,
  LEFT_ALONE,   // the rewrite that needs the name stops, the file as it was
  PLAYED_BACK,
  IN_DOUBT,     // status 4 before the file is read, the line naming what it is
  OTHER_FORMAT, // status 3 before the file is read
};

struct found_case {
  const char* name;
  std::string journal;
  found_outcome outcome = REMOVED;
  const char* told = nullptr;  // what the line says, for IN_DOUBT
};

// What a run does with a file it finds at the journal's name: only a
// complete journal for this file changes the file; what a run of this
// program can have left that undoes nothing (a journal cut short,
// changed or retired, an empty file, zeros only) is removed; one for
// another file and a file no run can have left are left as they are, and
// the rewrite that needs the name stops before the file changes. A header
// of another version, or one with this version's mark and version that no
// run of it writes, is left alone and stops the run before the file is
// even read.
TEST(JournalFound, OnlyACompleteJournalForThisFileIsUsed) {
  const std::string original = twelve("010190", "\n");
  // The journal of a file whose bytes were different: restoring it shows.
  const std::string earlier = twelve("030389", "\n");
  const std::string valid = complete_journal(earlier, "WEEK.evt");
  const std::string foreign = complete_journal(earlier, "WEEK.evx");
  std::string flipped = valid;
  flipped[JOURNAL_HEADER_SIZE + 20] ^= 1;
  std::string zeroed = valid;
  std::fill(zeroed.begin(), zeroed.begin() + JOURNAL_HEADER_SIZE, '\0');
  journal_forgery absurd;
  absurd.length = absurd.tail = (1ull << 62) - 1;
  // Journals that save the earlier file's first date and rely on the file
  // still holding the rest, up to one byte past its end or up to its end:
  // played back, the run's first report shows the earlier date.
  const std::uint64_t size = original.size();
  journal_forgery middle;
  middle.head = 6;
  middle.saved = earlier.substr(0, 6);
  middle.length = middle.tail = size + 1;
  const std::string past_the_end = forge_journal(middle);
  middle.length = middle.tail = size;
  const std::string at_the_end = forge_journal(middle);
  std::string retired = valid;
  std::fill(retired.begin() + JOURNAL_VERSION_AT + 1, retired.begin() + JOURNAL_HEADER_SIZE, '\0');
  retired[JOURNAL_STATE_AT] = static_cast<char>(JOURNAL_RETIRED);
  // What a power loss leaves of this file's own journal when its first
  // bytes never reached storage and later ones did: the file's bytes where
  // the journal saves them, behind zeros.
  std::string unlanded = complete_journal(original, "WEEK.evt");
  std::fill(unlanded.begin(), unlanded.begin() + 100, '\0');
  std::string retired_later = retired;
  retired_later[JOURNAL_VERSION_AT] = static_cast<char>(JOURNAL_VERSION + 1);
  journal_forgery later = read_forgery(valid);
  later.version = JOURNAL_VERSION + 1;
  later.name_length = 2000;
  const std::string later_long_name = forge_journal(later);
  const found_case cases[] = {
      {"empty", ""},
      {"retired", retired},
      {"part of the mark", valid.substr(0, 3), LEFT_ALONE},
      {"the mark and a note", "DAYTURNJ: my notes\r\n", LEFT_ALONE},
      {"header only", valid.substr(0, JOURNAL_HEADER_SIZE), IN_DOUBT,
       "with a name cut short after 0 bytes, which no run of this version writes"},
      {"cut in the name", valid.substr(0, JOURNAL_HEADER_SIZE + 3), IN_DOUBT,
       "with a name cut short after 3 bytes"},
      {"cut in the bytes", valid.substr(0, JOURNAL_HEADER_SIZE + 40)},
      {"cut before the checksum", valid.substr(0, valid.size() - 1)},
      {"a byte too many", valid + "x"},
      {"a changed byte", flipped},
      {"a zeroed header and another file's data", zeroed, LEFT_ALONE},
      {"its first bytes lost, as a power loss leaves a journal", unlanded},
      {"zeros only, as a power loss leaves a journal", std::string(valid.size(), '\0')},
      // Under a right checksum, lengths that no file can have.
      {"a length past any file", with_field(valid, &journal_forgery::length, ~0ull >> 1)},
      {"a length past every byte", with_field(valid, &journal_forgery::length, ~0ull)},
      {"a head past the tail", with_field(valid, &journal_forgery::head, valid.size())},
      {"a tail past the end", with_field(valid, &journal_forgery::tail, ~0ull >> 2)},
      {"a name of no bytes", with_field(valid, &journal_forgery::name_length, 0), IN_DOUBT,
       "with a name length of 0"},
      // Nothing saved, and a middle it relies on far past the file's end.
      {"an absurd length with nothing saved", forge_journal(absurd)},
      // The middle it relies on is the file's up to its last byte, and no
      // further.
      {"a middle one byte past the file", past_the_end},
      {"a middle to the file's end", at_the_end, PLAYED_BACK},
      {"a name longer than any", with_field(valid, &journal_forgery::name_length, 0xFFFF), IN_DOUBT,
       "with a name length of 65535"},
      // The longest name a journal holds is read as a name; one byte more
      // is no run's.
      {"a name as long as any", with_field(valid, &journal_forgery::name, std::string(1024, 'W')),
       LEFT_ALONE},
      {"a name longer than a journal holds",
       with_field(valid, &journal_forgery::name, std::string(1025, 'W')), IN_DOUBT,
       "with a name length of 1025"},
      // A name that holds a NUL byte would pass for the name it begins
      // with, were it read as text.
      {"this file's name and a NUL byte", with_field(valid, &journal_forgery::name,
                                                      std::string("WEEK.evt\0x", 10)),
       IN_DOUBT, "with a NUL byte at 8 of its name, which no run of this version writes"},
      {"a state no run writes", with_field(valid, &journal_forgery::state, 2), IN_DOUBT,
       "with a state of 2, which no run of this version writes"},
      // The version is read before anything else: a later format's header,
      // retired or with a name this version would not take, is its own.
      {"another version", with_field(valid, &journal_forgery::version, JOURNAL_VERSION + 1),
       OTHER_FORMAT},
      {"another version, retired", retired_later, OTHER_FORMAT},
      {"another version with a long name", later_long_name, OTHER_FORMAT},
      {"the mark and a note as long as a header",
       "DAYTURNJ: my notes, which are long enough to fill a journal's whole header\r\n",
       OTHER_FORMAT},
      {"for another file", foreign, LEFT_ALONE},
      {"no journal at all", "some notes of the user's\r\n", LEFT_ALONE},
  };
  for (const found_case& c : cases) {
    memory_disk disk(original);
    disk.journal_exists = true;
    disk.journal = c.journal;
    told_lines().clear();
    run_record run = run_on(disk);
    if (c.outcome == IN_DOUBT || c.outcome == OTHER_FORMAT) {
      EXPECT_EQ(run.result.status, c.outcome == IN_DOUBT ? EXIT_WRITE_FAILED : EXIT_BAD_EVENT_FILE)
          << c.name;
      EXPECT_EQ(run.reports, "") << c.name << ": the file was read";
      EXPECT_EQ(disk.bytes, original) << c.name;
      EXPECT_EQ(disk.journal, c.journal) << c.name;
      ASSERT_EQ(told_lines().size(), 1u) << c.name;
      const std::string& line = told_lines()[0];
      EXPECT_EQ(line.find("dayturn: WEEK.evt-journal: "), 0u) << line;
      EXPECT_NE(line.find(c.outcome == IN_DOUBT ? c.told : "another version of dayturn"),
                std::string::npos)
          << line;
      EXPECT_EQ(line.find("as it was"), std::string::npos) << line;
      continue;
    }
    const bool left_alone = c.outcome == LEFT_ALONE;
    EXPECT_EQ(run.result.status, left_alone ? EXIT_WRITE_FAILED : EXIT_NORMAL) << c.name;
    EXPECT_EQ(disk.journal_exists, left_alone) << c.name;
    if (c.outcome == PLAYED_BACK) {
      EXPECT_EQ(run.reports.substr(0, 6), "030389") << c.name << ": the journal was not used";
      EXPECT_EQ(disk.bytes, rolled(earlier.substr(0, 6) + original.substr(6), 1)[1]) << c.name;
      continue;
    }
    EXPECT_EQ(run.reports.substr(0, 6), "010190") << c.name << ": the file was changed";
    EXPECT_EQ(disk.bytes, left_alone ? original : rolled(original, 1)[1]) << c.name;
    if (left_alone) {
      EXPECT_EQ(disk.journal, c.journal) << c.name;
      ASSERT_EQ(told_lines().size(), 1u) << c.name;
      EXPECT_NE(told_lines()[0].find("WEEK.evt-journal: "), std::string::npos) << told_lines()[0];
      EXPECT_NE(told_lines()[0].find("the file is as it was"), std::string::npos) << told_lines()[0];
    }
  }

  auto with_valid = [&] {
    memory_disk disk(original);
    disk.journal_exists = true;
    disk.journal = valid;
    return disk;
  };
  memory_disk disk = with_valid();
  run_record run = run_on(disk);
  EXPECT_EQ(run.result.status, EXIT_NORMAL);
  EXPECT_EQ(run.reports.substr(0, 6), "030389") << "the journal was not used";
  EXPECT_FALSE(disk.journal_exists);

  // A journal that names the file in another case is its own where that
  // name leads to the file, as where the folder ignores case; elsewhere
  // it is another file's.
  for (bool folds : {true, false}) {
    for (const char* spelling : {"week.EVT", "WEEK.EVT"}) {
      memory_disk renamed = with_valid();
      renamed.full_name = spelling;
      renamed.folds_case = folds;
      run = run_on(renamed);
      EXPECT_EQ(run.result.status, folds ? EXIT_NORMAL : EXIT_WRITE_FAILED) << spelling;
      EXPECT_EQ(run.reports.substr(0, 6), folds ? "030389" : "010190") << spelling;
      EXPECT_EQ(renamed.journal_exists, !folds) << spelling;
    }
  }

  // A journal that another program keeps open is waited for, then the
  // run stops: skipped, it could undo a later run.
  memory_disk in_use = with_valid();
  in_use.journal_in_use = true;
  run = run_on(in_use);
  EXPECT_EQ(run.result.status, EXIT_BAD_EVENT_FILE);
  EXPECT_EQ(run.reports, "");
  EXPECT_EQ(in_use.journal, valid);
  EXPECT_EQ(in_use.bytes, original);

  // A journal of a format this program does not know: the file's state
  // cannot be told, so it is refused and nothing changes.
  const std::string unknown = with_field(valid, &journal_forgery::version, JOURNAL_VERSION + 1);
  memory_disk newer(original);
  newer.journal_exists = true;
  newer.journal = unknown;
  run = run_on(newer);
  EXPECT_EQ(run.result.status, EXIT_BAD_EVENT_FILE);
  EXPECT_STREQ(run.result.message, "ERROR READING EVENT FILE");
  EXPECT_EQ(newer.bytes, original);
  EXPECT_EQ(newer.journal, unknown);

  // Putting the file back fails: the journal stays for the next run.
  memory_disk failing = with_valid();
  failing.fail(memory_disk::WRITE, 1);
  run = run_on(failing);
  EXPECT_EQ(run.result.status, EXIT_WRITE_FAILED);
  EXPECT_EQ(failing.journal, valid);
  EXPECT_EQ(run.reports, "");

  memory_disk unreadable = with_valid();
  unreadable.fail(memory_disk::JOURNAL_READ, 2);
  run = run_on(unreadable);
  EXPECT_EQ(run.result.status, EXIT_BAD_EVENT_FILE);
  EXPECT_STREQ(run.result.message, "ERROR READING EVENT FILE");
  EXPECT_EQ(unreadable.bytes, original);
  EXPECT_EQ(unreadable.journal, valid);
}

// Where the run cannot be sure of the file, it stops before any byte
// changes, whatever the rewrite: a journal at its name that cannot be
// trusted may be the only record of a rewrite cut short. A file with
// several names stops every rewrite that needs a journal, which a run
// through another of its names would not find; one that needs none goes
// on.
TEST(JournalFound, DoubtStopsTheRunBeforeAnyByteChanges) {
  const struct {
    const char* name;
    std::string original;
    bool journaled;
  } rewrites[] = {
      {"a whole write of a sector", twelve("010190"), false},
      {"the length kept over more than a sector", full_lines("010190"), true},
      {"shrinking", twelve("12/31/89", "\r\n", "REST\r\n"), true},
  };
  const std::string planted = complete_journal("25 bytes of someone else", "WEEK.evt");
  for (const auto& r : rewrites) {
    for (const char* why : {"it has 2 links", "another user owns it"}) {
      memory_disk disk(r.original);
      disk.journal_exists = true;
      disk.journal = planted;
      disk.journal_untrusted = true;
      disk.untrusted_why = why;
      told_lines().clear();
      const run_record run = run_on(disk);
      EXPECT_EQ(run.result.status, EXIT_WRITE_FAILED) << r.name << ", " << why;
      EXPECT_EQ(run.reports, "") << r.name << ", " << why;
      EXPECT_EQ(disk.bytes, r.original) << r.name << ", " << why;
      EXPECT_EQ(disk.journal, planted) << r.name << ", " << why;
      EXPECT_EQ(told_lines(),
                std::vector<std::string>{"dayturn: WEEK.evt: may be a rewrite cut short; "
                                         "WEEK.evt-journal is not trusted: " +
                                         std::string(why) + "; this run changed nothing"})
          << r.name;
    }

    memory_disk linked(r.original);
    linked.links = 2;
    told_lines().clear();
    const run_record run = run_on(linked);
    EXPECT_EQ(linked.calls(memory_disk::JOURNAL_CREATE), 0) << r.name;
    if (!r.journaled) {
      EXPECT_EQ(run.result.status, EXIT_NORMAL) << r.name;
      EXPECT_EQ(linked.bytes, rolled(r.original, 1)[1]) << r.name;
      EXPECT_TRUE(told_lines().empty()) << r.name;
      continue;
    }
    EXPECT_EQ(run.result.status, EXIT_WRITE_FAILED) << r.name;
    EXPECT_EQ(linked.bytes, r.original) << r.name;
    EXPECT_EQ(told_lines(),
              std::vector<std::string>{"dayturn: WEEK.evt: it has 2 links, and a run through "
                                       "another of them would not find its journal; the file "
                                       "is as it was"})
        << r.name;
  }
}

// The name earlier versions gave the journal, the last character made
// '~', is looked at too, by the same rules: this file's complete journal
// is played back and removed, and says so; what a run can have left that
// undoes nothing is removed; anything else with the journal's mark stops
// the run before the file is read; a file without the mark is the user's.
TEST(JournalFound, TheEarlierVersionsNameIsLookedAtToo) {
  const std::string original = twelve("010190", "\n");
  const std::string earlier = twelve("030389", "\n");
  const std::string valid = complete_journal(earlier, "WEEK.evt");
  std::string retired = valid;
  std::fill(retired.begin() + JOURNAL_VERSION_AT + 1, retired.begin() + JOURNAL_HEADER_SIZE, '\0');
  retired[JOURNAL_STATE_AT] = static_cast<char>(JOURNAL_RETIRED);
  const std::string notes = "notes the user keeps beside the file\n";
  const struct {
    const char* name;
    std::string found;
    int status;
    bool left;
    const char* told;  // the line, after "dayturn: "; nullptr: none
  } cases[] = {
      {"this file's complete journal", valid, EXIT_NORMAL, false,
       "WEEK.evt: an interrupted rewrite was undone first: the file is back as that run found it"},
      {"a retired one", retired, EXIT_NORMAL, false, nullptr},
      {"one cut short", valid.substr(0, valid.size() - 1), EXIT_NORMAL, false, nullptr},
      {"another file's", complete_journal(earlier, "WEEK.evx"), EXIT_WRITE_FAILED, true,
       "WEEK.ev~: an earlier version's journal of a file of another name; this run changed "
       "nothing"},
      {"another version's", with_field(valid, &journal_forgery::version, JOURNAL_VERSION + 1),
       EXIT_BAD_EVENT_FILE, true,
       "WEEK.ev~: a journal of another version of dayturn; this run changed nothing"},
      {"the user's notes", notes, EXIT_NORMAL, true, nullptr},
      {"zeros", std::string(100, '\0'), EXIT_NORMAL, true, nullptr},
  };
  for (const auto& c : cases) {
    memory_disk disk(original);
    disk.previous_exists = true;
    disk.previous_journal = c.found;
    told_lines().clear();
    const run_record run = run_on(disk);
    EXPECT_EQ(run.result.status, c.status) << c.name;
    EXPECT_EQ(disk.previous_exists, c.left) << c.name;
    EXPECT_FALSE(disk.previous_open) << c.name;
    if (c.left) {
      EXPECT_EQ(disk.previous_journal, c.found) << c.name;
    }
    if (c.status == EXIT_NORMAL) {
      EXPECT_EQ(run.reports.substr(0, 6), c.found == valid ? "030389" : "010190") << c.name;
    } else {
      EXPECT_EQ(run.reports, "") << c.name;
      EXPECT_EQ(disk.bytes, original) << c.name;
    }
    EXPECT_EQ(told_lines(), c.told == nullptr ? std::vector<std::string>{}
                                              : std::vector<std::string>{std::string("dayturn: ") +
                                                                         c.told})
        << c.name;
  }

  // Where the journal's own name is the tilde form, there is no other.
  memory_disk dos(original, DOS_POWER_LOSS);
  dos.suffix = nullptr;
  ASSERT_EQ(run_on(dos).result.status, EXIT_NORMAL);
  EXPECT_EQ(dos.looked_for, std::vector<std::string>{"WEEK.ev~"});
}

// The commit writes the retired header over the journal's own: the mark
// and the version stay, the state says retired, every other byte of the
// header is zero. Where the name cannot be removed, the leftover is cut to
// that header, keeping no byte of the file, and the next rewrite writes
// over it.
TEST(JournalFound, RetiredLeftoverIsItsHeaderAlone) {
  const std::string original = twelve("12/31/89", "\r\n", "REST\r\n");
  memory_disk disk(original);
  disk.fail(memory_disk::JOURNAL_REMOVE, 1);
  ASSERT_EQ(run_on(disk).result.status, EXIT_NORMAL);
  ASSERT_TRUE(disk.journal_exists);
  std::string header(JOURNAL_HEADER_SIZE, '\0');
  std::memcpy(header.data(), JOURNAL_MARK, sizeof JOURNAL_MARK);
  header[JOURNAL_VERSION_AT] = static_cast<char>(JOURNAL_VERSION);
  header[JOURNAL_STATE_AT] = static_cast<char>(JOURNAL_RETIRED);
  EXPECT_EQ(disk.journal, header);

  memory_disk next = disk.restarted();
  ASSERT_EQ(run_on(next).result.status, EXIT_NORMAL);
  EXPECT_EQ(next.bytes, rolled(original, 2)[2]);
  EXPECT_FALSE(next.journal_exists);
}

}  // namespace
