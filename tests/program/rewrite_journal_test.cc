// The built program on a file with something at its journal's name: a
// journal a run cut short left, a retired one, one of a newer format, one
// whose ranges lie past its length, links, and, on Linux as root, journals
// that someone else may have written.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "roller/rollback_journal.h"
#include "support/event_runs.h"
#include "support/program_runner.h"

namespace {

TEST(RewriteJournal, WhatIsFoundAtTheJournalsName) {
  const std::string original = fixture("week.evt");
  const std::string rolled = fixture("week.want");
  const std::string valid = complete_journal(original, "WEEK.evt");
  // The first sector of the file's own journal lost: zeros, then the
  // file's bytes where a journal saves them, as a power loss leaves it.
  std::string unlanded = valid;
  std::fill(unlanded.begin(), unlanded.begin() + 512, '\0');
  std::string retired = valid;
  std::fill(retired.begin() + JOURNAL_VERSION_AT + 1, retired.begin() + JOURNAL_HEADER_SIZE, '\0');
  retired[JOURNAL_STATE_AT] = static_cast<char>(JOURNAL_RETIRED);
  const std::string newer = with_field(valid, &journal_forgery::version, JOURNAL_VERSION + 1);
  // Under a right checksum, a tail one byte past the length, over another
  // file's bytes: taken as it stands, it would put back a head one byte
  // longer than the bytes it saved, the checksum's first byte its last.
  const std::string other = fixture("two.evt");
  journal_forgery past = read_forgery(complete_journal(other, "WEEK.evt"));
  past.head = other.size();
  past.tail = other.size() + 1;
  past.saved = other.substr(0, other.size() - 1);
  const std::string past_length = forge_journal(past);
  // A later format's header, and this version's with what no run of it
  // writes.
  journal_forgery later = read_forgery(valid);
  later.version = JOURNAL_VERSION + 1;
  later.name_length = 2000;
  const std::string long_note =
      "DAYTURNJ: my notes, long enough to fill what a journal's header would take\r\n";
  const std::string longest_name =
      with_field(valid, &journal_forgery::name, std::string(1024, 'N'));
  const std::string too_long_name = with_field(valid, &journal_forgery::name_length, 1025);
  const std::string no_state = with_field(valid, &journal_forgery::state, 7);
  const std::string undone = "WEEK.evt: an interrupted rewrite was undone first";
  const std::string changed_nothing = "; this run changed nothing";
  const struct {
    const char* name;
    std::string event;
    std::string journal;
    int status;
    std::string after;   // the event file after the run
    bool journal_left;
    std::string told;    // the error stream holds it; empty: the error stream is empty
  } cases[] = {
      // A journal the run cut short left puts the file back first, and
      // the run says so.
      {"complete", mixed_file(original, rolled), valid, 0, rolled, false, undone},
      // What a run can have left that undoes nothing is removed: a
      // retired journal whose removal was lost, an empty file, zeros.
      {"retired", original, retired, 0, rolled, false, ""},
      {"empty", original, "", 0, rolled, false, ""},
      {"zeros, as a power loss leaves one", original, std::string(valid.size(), '\0'), 0, rolled,
       false, ""},
      {"its first sector lost", original, unlanded, 0, rolled, false, ""},
      // What no run can have left is someone else's: it stays, and the
      // rewrite that needs its name stops before the file changes.
      {"64 zero bytes and the user's data", original,
       std::string(64, '\0') + "important data\r\n", 4, original, true,
       "WEEK.evt-journal: not a journal of dayturn"},
      {"the mark and a note", original, "DAYTURNJ: my notes\n", 4, original, true,
       "WEEK.evt-journal: not a journal of dayturn"},
      {"part of the mark", original, "DAY", 4, original, true,
       "WEEK.evt-journal: not a journal of dayturn"},
      // The longest name a journal holds is a name: another file's.
      {"a name of 1024 bytes", original, longest_name, 4, original, true,
       "WEEK.evt-journal: the journal of a file of another name"},
      // Ranges that no journal of this file can have: it undoes nothing.
      {"a tail past the length", original, past_length, 0, rolled, false, ""},
      // Another version's header: the file's state cannot be told.
      {"unknown version", mixed_file(original, rolled), newer, 3, mixed_file(original, rolled),
       true, "WEEK.evt-journal: a journal of another version of dayturn" + changed_nothing},
      {"a later format with a long name", mixed_file(original, rolled), forge_journal(later), 3,
       mixed_file(original, rolled), true,
       "WEEK.evt-journal: a journal of another version of dayturn" + changed_nothing},
      {"the mark and a note as long as a header", original, long_note, 3, original, true,
       "WEEK.evt-journal: a journal of another version of dayturn" + changed_nothing},
      // This version's mark and version over what no run of it writes.
      {"a name length of 1025", mixed_file(original, rolled), too_long_name, 4,
       mixed_file(original, rolled), true,
       "WEEK.evt-journal: a journal of dayturn with a name length of 1025, which no run of this "
       "version writes" + changed_nothing},
      {"a state of 7", mixed_file(original, rolled), no_state, 4, mixed_file(original, rolled),
       true,
       "WEEK.evt-journal: a journal of dayturn with a state of 7, which no run of this version "
       "writes" + changed_nothing},
  };
  for (const auto& c : cases) {
    scratch_folder folder;
    write_file(folder.path("WEEK.evt"), c.event);
    write_file(folder.path("WEEK.evt-journal"), c.journal);
    program_run run = run_dayturn_program(folder.root(), {"WEEK"});
    EXPECT_EQ(run.status, c.status) << c.name;
    if (c.status == 3) {
      EXPECT_EQ(run.output, printed("ERROR READING EVENT FILE\n")) << c.name;
    }
    if (c.told.empty()) {
      EXPECT_EQ(run.errors, "") << c.name;
    } else {
      EXPECT_NE(run.errors.find(c.told), std::string::npos) << c.name << ": " << run.errors;
    }
    // A run stopped by what it cannot be sure of never says the file is as
    // it was.
    if (c.told.find(changed_nothing) != std::string::npos) {
      EXPECT_EQ(run.errors.find("as it was"), std::string::npos) << c.name << ": " << run.errors;
    }
    EXPECT_EQ(read_file(folder.path("WEEK.evt")), c.after) << c.name;
    EXPECT_EQ(file_exists(folder.path("WEEK.evt-journal")), c.journal_left) << c.name;
    if (c.journal_left) {
      EXPECT_EQ(read_file(folder.path("WEEK.evt-journal")), c.journal) << c.name;
    }
  }
}

// The name earlier versions gave the journal, `WEEK.ev~`, is looked at
// too: this file's journal, left by a killed run of one of them, is played
// back and removed before the file is read; another file's stops the run
// before any byte changes; a file without the journal's mark is the
// user's, and stays.
TEST(RewriteJournal, TheEarlierVersionsJournalNameIsLookedAtToo) {
  const std::string original = fixture("week.evt");
  const std::string rolled = fixture("week.want");
  const std::string notes = "my notes on this week\r\n";
  const struct {
    const char* name;
    std::string event;
    std::string found;
    int status;
    std::string after;
    bool left;
    const char* told;
  } cases[] = {
      {"this file's journal", mixed_file(original, rolled), complete_journal(original, "WEEK.evt"),
       0, rolled, false, "WEEK.evt: an interrupted rewrite was undone first"},
      {"another file's", mixed_file(original, rolled), complete_journal(original, "WEEK.evx"), 4,
       mixed_file(original, rolled), true,
       "WEEK.ev~: an earlier version's journal of a file of another name; this run changed "
       "nothing"},
      {"the user's notes", original, notes, 0, rolled, true, nullptr},
  };
  for (const auto& c : cases) {
    scratch_folder folder;
    write_file(folder.path("WEEK.evt"), c.event);
    write_file(folder.path("WEEK.ev~"), c.found);
    program_run run = run_dayturn_program(folder.root(), {"WEEK"});
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.errors;
    EXPECT_EQ(read_file(folder.path("WEEK.evt")), c.after) << c.name;
    EXPECT_EQ(file_exists(folder.path("WEEK.ev~")), c.left) << c.name;
    if (c.told == nullptr) {
      EXPECT_EQ(run.errors, "") << c.name;
    } else {
      EXPECT_NE(run.errors.find(c.told), std::string::npos) << c.name << ": " << run.errors;
    }
  }
}

// A file whose full name is longer than the 260 characters of a classic
// Windows path, reached through a short link to its folder, still finds
// the journal that its full name gives, under every spelling.
TEST(RewriteJournal, FileInADeepFolderFindsItsJournal) {
  scratch_folder folder;
  std::string deep = folder.root();
  for (char letter : std::string("abcde")) {
    deep += "/" + std::string(60, letter);
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  ASSERT_EQ(symlink(deep.c_str(), folder.path("short").c_str()), 0);
  const std::string original = fixture("week.evt");
  const std::string rolled = fixture("week.want");
  std::vector<std::string> spellings{"short/WEEK"};
  // Windows drops trailing dots and matches names whatever their case.
  if (testing_windows_program()) spellings.push_back("short/week.EVT.");
  for (const std::string& spelling : spellings) {
    write_file(deep + "/WEEK.evt", mixed_file(original, rolled));
    write_file(deep + "/WEEK.evt-journal", complete_journal(original, "WEEK.evt"));
    program_run run = run_dayturn_program(folder.root(), {spelling});
    EXPECT_EQ(run.status, 0) << spelling << ": " << run.output;
    EXPECT_EQ(read_file(deep + "/WEEK.evt"), rolled) << spelling;
    EXPECT_FALSE(file_exists(deep + "/WEEK.evt-journal")) << spelling;
  }
}

// Another name at the journal's name is not followed, a second name of a
// file or a symbolic link: the file it leads to may have been written by
// whoever made the name, and is no journal of this run's. The rewrite,
// which needs the name, stops before the file changes, and the file the
// name leads to keeps its bytes, or stays absent.
TEST(RewriteJournal, LinksAtTheJournalsNameAreNotFollowed) {
  if (testing_windows_program()) GTEST_SKIP() << "links of POSIX files";
  const std::string original = fixture("week.evt");
  // Played back, it would put its own 25 bytes in place of the file.
  const std::string forged = complete_journal("25 bytes of someone else", "WEEK.evt");
  const std::string notes = "some notes of the user's\n";
  const struct {
    const char* name;
    bool hard;              // a second name rather than a symbolic link
    const std::string* to;  // the bytes of the file linked to; nullptr: none
  } cases[] = {
      {"a second name of a complete journal", true, &forged},
      {"a symbolic link to a complete journal", false, &forged},
      {"a symbolic link to another file", false, &notes},
      {"a symbolic link to no file", false, nullptr},
  };
  for (const auto& c : cases) {
    scratch_folder folder;
    write_file(folder.path("WEEK.evt"), original);
    const std::string target = folder.path("elsewhere");
    const std::string journal = folder.path("WEEK.evt-journal");
    if (c.to != nullptr) write_file(target, *c.to);
    ASSERT_EQ(c.hard ? link(target.c_str(), journal.c_str()) : symlink(target.c_str(), journal.c_str()),
              0) << c.name;
    program_run run = run_dayturn_program(folder.root(), {"WEEK"});
    EXPECT_EQ(run.status, 4) << c.name << ": " << run.output;
    EXPECT_EQ(read_file(folder.path("WEEK.evt")), original) << c.name;
    // A second name of a file is one more link of it: the file may be a
    // rewrite cut short, and the line says so.
    EXPECT_NE(run.errors.find(c.hard ? "WEEK.evt: may be a rewrite cut short; "
                                     : "WEEK.evt-journal: not a regular file"),
              std::string::npos)
        << c.name << ": " << run.errors;
    if (c.to != nullptr) {
      EXPECT_EQ(read_file(target), *c.to) << c.name;
    } else {
      EXPECT_FALSE(file_exists(target)) << c.name << ": the run made the file linked to";
    }
    EXPECT_EQ(std::filesystem::is_symlink(journal), !c.hard) << c.name;
    if (c.hard) {
      EXPECT_EQ(read_file(journal), forged) << c.name;
    }
  }
}

// A file with several names: a run through one would not find the journal
// a run through another made, so a rewrite that needs a journal stops
// before any byte changes and says why; one that is a single whole write
// needs none and goes on. And the file's own complete journal, given a
// second name as a backup by hard links gives it, is not trusted: the
// file may be a rewrite cut short, whatever the rewrite, and the run says
// so and stops.
TEST(RewriteJournal, SeveralNamesNeverLeaveAJournalBehindOne) {
  if (testing_windows_program()) GTEST_SKIP() << "links of POSIX files";
  const struct {
    const char* name;
    std::string original;
    bool journaled;
  } rewrites[] = {
      {"a shrinking rewrite", fixture("week.evt"), true},
      {"a whole write of one sector", fixture("week.want"), false},
  };
  for (const auto& r : rewrites) {
    scratch_folder folder;
    write_file(folder.path("WEEK.evt"), r.original);
    ASSERT_EQ(link(folder.path("WEEK.evt").c_str(), folder.path("OTHER.evt").c_str()), 0);
    program_run run = run_dayturn_program(folder.root(), {"OTHER"});
    EXPECT_FALSE(file_exists(folder.path("OTHER.evt-journal"))) << r.name;
    EXPECT_FALSE(file_exists(folder.path("WEEK.evt-journal"))) << r.name;
    if (!r.journaled) {
      EXPECT_EQ(run.status, 0) << r.name << ": " << run.errors;
      EXPECT_NE(read_file(folder.path("WEEK.evt")), r.original) << r.name;
      EXPECT_EQ(read_file(folder.path("WEEK.evt")).size(), r.original.size()) << r.name;
      EXPECT_EQ(run.errors, "") << r.name;
    } else {
      EXPECT_EQ(run.status, 4) << r.name;
      EXPECT_EQ(read_file(folder.path("WEEK.evt")), r.original) << r.name;
      EXPECT_EQ(run.errors,
                "dayturn: OTHER.evt: it has 2 links, and a run through another of them would not "
                "find its journal; the file is as it was\n")
          << r.name;
    }

    // The journal of a run killed before the file changed, with a second
    // name from a backup.
    scratch_folder backup;
    write_file(backup.path("WEEK.evt"), r.original);
    write_file(backup.path("WEEK.evt-journal"), complete_journal(r.original, "WEEK.evt"));
    ASSERT_EQ(link(backup.path("WEEK.evt-journal").c_str(), backup.path("saved").c_str()), 0);
    run = run_dayturn_program(backup.root(), {"WEEK"});
    EXPECT_EQ(run.status, 4) << r.name;
    EXPECT_EQ(read_file(backup.path("WEEK.evt")), r.original) << r.name;
    EXPECT_TRUE(file_exists(backup.path("WEEK.evt-journal"))) << r.name;
    EXPECT_EQ(run.errors, "dayturn: WEEK.evt: may be a rewrite cut short; " +
                              backup.path("WEEK.evt-journal") +
                              " is not trusted: it has 2 links; this run changed nothing\n")
        << r.name;
  }
}

// A folder that forbids removals (chattr +a) keeps a finished run's
// journal: what stays is the retired header alone, no byte of the file,
// and the next run writes over it and keeps it the same.
TEST(RewriteJournal, RetiredJournalAFolderKeepsHoldsNoByteOfTheFile) {
  if (testing_windows_program()) GTEST_SKIP() << "file attributes of Linux folders";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to forbid removals in a folder";
  scratch_folder folder;
  const std::string original = fixture("week.evt");
  write_file(folder.path("WEEK.evt"), original);
  const std::string keep = "chattr +a '" + folder.root() + "' 2>/dev/null";
  if (std::system(keep.c_str()) != 0) GTEST_SKIP() << "chattr +a does not take here";
  // The folder takes removals again whatever the test finds.
  struct allow_removals {
    std::string folder;
    ~allow_removals() { static_cast<void>(std::system(("chattr -a '" + folder + "'").c_str())); }
  } allow{folder.root()};
  std::string header(JOURNAL_HEADER_SIZE, '\0');
  std::memcpy(header.data(), JOURNAL_MARK, sizeof JOURNAL_MARK);
  header[JOURNAL_VERSION_AT] = static_cast<char>(JOURNAL_VERSION);
  header[JOURNAL_STATE_AT] = static_cast<char>(JOURNAL_RETIRED);
  for (int run_number = 1; run_number <= 2; ++run_number) {
    const program_run run = run_dayturn_program(folder.root(), {"WEEK"});
    EXPECT_EQ(run.status, 0) << run_number << ": " << run.errors;
    EXPECT_EQ(run.errors, "") << run_number;
    ASSERT_TRUE(file_exists(folder.path("WEEK.evt-journal"))) << run_number;
    EXPECT_EQ(read_file(folder.path("WEEK.evt-journal")), header) << run_number;
  }
  EXPECT_NE(read_file(folder.path("WEEK.evt")), original);
}

#define SKIP_UNLESS_ROOT_ON_LINUX()                                                 \
  if (testing_windows_program()) GTEST_SKIP() << "owners and modes of POSIX files"; \
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user"

// In a folder where anyone may make files, a journal that names the file
// and carries a right checksum is played back only if no one else can have
// written it; one that someone else may have written may still be the
// only record of a rewrite cut short, so the run stops before the file
// changes, and says why it is not trusted.
TEST(RewriteJournal, JournalSomeoneElseMayHaveWrittenIsLeftAlone) {
  SKIP_UNLESS_ROOT_ON_LINUX();
  const std::string original = fixture("week.evt");
  // What another user would plant: 25 bytes of its own in place of the file.
  const std::string forged = complete_journal("25 bytes of someone else", "WEEK.evt");
  const uid_t nobody = 65534;
  const struct {
    const char* name;
    uid_t owner;
    mode_t mode;
    bool played_back;
    const char* why;
  } cases[] = {
      {"owned by another user", nobody, 0644, false, "another user owns it"},
      {"writable by the group", 0, 0664, false, "users who may not write the file may write it"},
      {"writable by others", 0, 0646, false, "users who may not write the file may write it"},
      {"the runner's own", 0, 0644, true, nullptr},
  };
  for (const auto& c : cases) {
    scratch_folder folder;
    ASSERT_EQ(chmod(folder.root().c_str(), 01777), 0);
    write_file(folder.path("WEEK.evt"), original);
    write_file(folder.path("WEEK.evt-journal"), forged);
    ASSERT_EQ(chown(folder.path("WEEK.evt-journal").c_str(), c.owner, c.owner), 0) << c.name;
    ASSERT_EQ(chmod(folder.path("WEEK.evt-journal").c_str(), c.mode), 0) << c.name;
    program_run run = run_dayturn_program(folder.root(), {"WEEK"});
    if (c.played_back) {
      // The control: the same journal, written by the runner, is used.
      EXPECT_EQ(run.status, 3) << c.name << ": " << run.output;
      EXPECT_EQ(read_file(folder.path("WEEK.evt")), "25 bytes of someone else") << c.name;
      continue;
    }
    EXPECT_EQ(run.status, 4) << c.name << ": " << run.output;
    EXPECT_EQ(read_file(folder.path("WEEK.evt")), original) << c.name;
    EXPECT_EQ(read_file(folder.path("WEEK.evt-journal")), forged) << c.name;
    EXPECT_EQ(run.output, printed("ERROR WRITING EVENT FILE\n")) << c.name;
    EXPECT_EQ(run.errors, "dayturn: WEEK.evt: may be a rewrite cut short; " +
                              folder.path("WEEK.evt-journal") + " is not trusted: " + c.why +
                              "; this run changed nothing\n")
        << c.name;
  }
}

}  // namespace
