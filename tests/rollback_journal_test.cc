// The rollback journal through the in-memory disk: a run stopped at every
// call, by a kill or by a power loss that leaves only what storage
// promises, every failure of the journal, and every kind of file found at
// the journal's name.
#include "roller/rollback_journal.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <tuple>
#include <random>
#include <string>
#include <vector>

#include "event_runs.h"
#include "memory_disk.h"
#include "platform/dos/dos_storage.h"
#include "platform/posix/posix_storage.h"
#include "platform/windows/windows_storage.h"
#include "roller/crc32c.h"
#include "roller/file_copy.h"
#include "roller/run_driver.h"

namespace {

// A journal's name is the whole full name and a suffix that no other
// file's name can take; on DOS, the 8.3 name with its last character a
// tilde.
TEST(JournalPath, FullNameAndSuffixOrATildeForShortNames) {
  const struct {
    const char* full_name;
    const char* suffix;
    const char* journal;  // nullptr: the file gets no journal
    const char* name;     // the name within the folder
  } cases[] = {
      {"/data/WEEK.evt", "-journal", "/data/WEEK.evt-journal", "WEEK.evt"},
      {"/data/WEEK.EVt", "-journal", "/data/WEEK.EVt-journal", "WEEK.EVt"},
      {"\\\\?\\Z:\\data\\sem.\xc3\xa9", "-journal", "\\\\?\\Z:\\data\\sem.\xc3\xa9-journal",
       "sem.\xc3\xa9"},
      {"/data/WEEK.ev~", "-journal", "/data/WEEK.ev~-journal", "WEEK.ev~"},
      {"C:\\WEEK.EVT", nullptr, "C:\\WEEK.EV~", "WEEK.EVT"},
      {"OLD.DIR/WEEK", nullptr, "OLD.DIR/WEE~", "WEEK"},
      {"WEEK.", nullptr, "WEEK~", "WEEK."},
      {"A", nullptr, "~", "A"},
      {"WEEK.EV~", nullptr, nullptr, "WEEK.EV~"},  // it would be its own journal
      {"data/", "-journal", nullptr, ""},
      {"C:", nullptr, nullptr, ""},
      {"", "-journal", nullptr, ""},
  };
  for (const auto& c : cases) {
    char path[64];
    bool made = journal_path(c.full_name, c.suffix, path, sizeof path);
    EXPECT_EQ(made, c.journal != nullptr) << c.full_name;
    if (made && c.journal) {
      EXPECT_STREQ(path, c.journal) << c.full_name;
    }
    EXPECT_STREQ(name_in_folder(c.full_name), c.name) << c.full_name;
  }
  // The name and its suffix must fit with the terminator.
  char fits[13];
  EXPECT_TRUE(journal_path("WEEK", "-journal", fits, sizeof fits));
  EXPECT_FALSE(journal_path("WEEKS", "-journal", fits, sizeof fits));
  char small[4];
  EXPECT_FALSE(journal_path("WEEK.evt", nullptr, small, sizeof small));
}

std::uint32_t checksum_of(const std::string& data, std::uint32_t seed = 0) {
  journal_checksum sum(seed);
  sum.add(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return sum.result();
}

// The checksum is CRC-32C: the same however the bytes are cut, and every
// bit of it answers to every bit of the input and of the seed.
TEST(JournalChecksum, EveryBitCounts) {
  EXPECT_EQ(checksum_of("123456789"), 0xE3069283u);
  std::string data;
  for (int i = 0; i < 96; ++i) data += static_cast<char>(i * 7 + i / 13);
  const std::uint32_t whole = checksum_of(data);
  for (std::size_t cut : {1u, 3u, 8u, 13u, 95u}) {
    journal_checksum pieces;
    for (std::size_t at = 0; at < data.size(); at += cut)
      pieces.add(reinterpret_cast<const unsigned char*>(data.data()) + at,
                 std::min(cut, data.size() - at));
    EXPECT_EQ(pieces.result(), whole) << cut;
  }
  std::uint32_t flipped_bits = 0;
  for (std::size_t bit = 0; bit < data.size() * 8; ++bit) {
    std::string changed = data;
    changed[bit / 8] = static_cast<char>(changed[bit / 8] ^ (1 << bit % 8));
    std::uint32_t other = checksum_of(changed);
    EXPECT_NE(other, whole) << "bit " << bit;
    flipped_bits |= other ^ whole;
  }
  EXPECT_EQ(flipped_bits, 0xFFFFFFFFu);
  // Changes in the high bits of two words no longer cancel out.
  std::string two = data;
  two[3] = static_cast<char>(two[3] ^ 0x80);
  two[11] = static_cast<char>(two[11] ^ 0x80);
  EXPECT_NE(checksum_of(two), whole);
  EXPECT_NE(checksum_of(data + '\0'), whole) << "a trailing zero byte";
  EXPECT_NE(checksum_of(data, 1), whole) << "the seed";
}

// The table routine is forced for as long as one of these lives.
struct tables_forced {
  tables_forced() { crc32c_allow_instruction(false); }
  ~tables_forced() { crc32c_allow_instruction(true); }
  tables_forced(const tables_forced&) = delete;
  tables_forced& operator=(const tables_forced&) = delete;
};

// The instruction's routine takes eight bytes a step from an eight-byte
// boundary, and blocks of three strands of 4 KiB side by side: every
// length around those steps and blocks, from every alignment and through
// any cut, gives what the tables give.
TEST(JournalChecksum, InstructionAndTablesAgree) {
  if (!crc32c_by_instruction()) GTEST_SKIP() << "no crc32 instruction on this processor or build";
  std::mt19937 random(20261225);
  alignas(8) static unsigned char data[4 * 12288 + 8];
  for (unsigned char& byte : data) byte = static_cast<unsigned char>(random());
  const std::size_t lengths[] = {0,    1,    2,     3,     4,     5,     7,         8,
                                 9,    15,   16,    17,    31,    63,    64,        65,
                                 1000, 4099, 12287, 12288, 12289, 12295, 2 * 12288, 4 * 12288};
  for (std::size_t length : lengths) {
    for (std::size_t offset = 0; offset < 8; ++offset) {
      for (std::uint32_t state : {0xFFFFFFFFu, 0u, static_cast<std::uint32_t>(random())}) {
        const unsigned char* at = data + offset;
        const std::uint32_t by_table = crc32c_add_by_table(state, at, length);
        EXPECT_EQ(crc32c_add(state, at, length), by_table)
            << "length " << length << ", offset " << offset << ", state " << state;
        const std::size_t cut = length / 3;
        EXPECT_EQ(crc32c_add(crc32c_add(state, at, cut), at + cut, length - cut), by_table)
            << "length " << length << ", offset " << offset << ", cut at " << cut;
      }
    }
  }
  {
    tables_forced forced;
    EXPECT_FALSE(crc32c_by_instruction());
  }
  EXPECT_TRUE(crc32c_by_instruction());
}

struct rewrite_case {
  const char* name;
  std::string original;
};

// The rewrites that take a journal: those that change the file's length,
// the move taking two steps of the copy buffer in the last one, and a
// rewrite of more than a sector that keeps the length.
std::vector<rewrite_case> journaled_rewrites() {
  return {
      {"growing", twelve("010190", "\n")},
      {"shrinking", twelve("12/31/89")},
      {"moving", twelve("12/31/89", "\r\n", std::string(COPY_BUFFER_SIZE + 4000, 'r') + "\r\n")},
      {"full lines", full_lines("123189", std::string(3000, 'r'))},
      {"full lines, Ctrl-Z dropped", full_lines("123189", "rest\x1A")},
  };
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

constexpr int POWER_LOSSES_PER_STOP = 6;

// Returns every disk that a run on start, stopped at call stop, leaves: as
// a kill leaves it, then as power losses may. Empty when the run ends
// first.
std::vector<memory_disk> stopped_disks(const memory_disk& start, int stop, std::mt19937& random,
                                       int losses = POWER_LOSSES_PER_STOP) {
  memory_disk run = start.restarted();
  run.stop_at(stop);
  if (run_on(run).result.status != -1) return {};
  std::vector<memory_disk> disks{run.restarted()};
  for (int i = 0; i < losses; ++i) disks.push_back(run.lose_power(random));
  return disks;
}

// A run stopped at any call, by a kill or a power loss, is followed by a
// run that finds the file as it was or as the stopped run left it once
// done, and rolls it once more with a normal run's reports. A stop of that
// run while it puts the file back leaves no mix either. So it goes on the
// storage of each platform, as its power-loss model plays it; the model's
// sector is the one its platform states.
struct platform_storage {
  const char* name;
  power_loss_model model;
};
constexpr platform_storage PLATFORMS[] = {
    {"posix", POSIX_POWER_LOSS}, {"windows", WINDOWS_POWER_LOSS}, {"dos", DOS_POWER_LOSS}};
static_assert(POSIX_POWER_LOSS.whole_write == POSIX_STORAGE.whole_write);
static_assert(WINDOWS_POWER_LOSS.whole_write == WINDOWS_STORAGE.whole_write);
static_assert(DOS_POWER_LOSS.whole_write == DOS_STORAGE.whole_write);

class StoppedRewrite : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(StoppedRewrite, NextRunSeesOldOrNew) {
  std::mt19937 random(20261222);
  const platform_storage& platform = PLATFORMS[std::get<0>(GetParam())];
  const power_loss_model& model = platform.model;
  {
    {
      const rewrite_case c = journaled_rewrites()[static_cast<std::size_t>(std::get<1>(GetParam()))];
      const std::string what_case = std::string(c.name) + ", " + platform.name;
      const std::vector<std::string> files = rolled(c.original, 3);
      memory_disk clean(c.original, model);
      run_on(clean);
      ASSERT_GT(clean.calls(memory_disk::JOURNAL_SYNC), 0) << what_case << ": no journal";
      std::string reports[3];
      for (int i = 0; i < 3; ++i) {
        memory_disk disk(files[static_cast<std::size_t>(i)]);
        reports[i] = run_on(disk).reports;
      }

      int stops = 0, tried = 0, undone = 0, finished = 0, bad = 0, stopped_again = 0;
      for (int stop = 1;; ++stop) {
        std::vector<memory_disk> disks = stopped_disks(memory_disk(c.original, model), stop, random);
        if (disks.empty()) break;
        ++stops;
        for (std::size_t k = 0; k < disks.size(); ++k) {
          ++tried;
          const std::string what = what_case + ", stopped at call " + std::to_string(stop) +
                                   (k == 0 ? ", killed" : ", power lost");
          memory_disk next = disks[k].restarted();
          run_record after = run_on(next);
          EXPECT_EQ(after.result.status, EXIT_NORMAL) << what;
          EXPECT_STREQ(after.result.message, "Normal Exit") << what;
          EXPECT_FALSE(next.journal_exists) << what;
          // The disk held the old file or the new one: base is which.
          std::size_t base = next.bytes == files[1] ? 0 : 1;
          if (next.bytes == files[1]) {
            ++undone;
            EXPECT_EQ(after.reports, reports[0]) << what;
          } else if (next.bytes == files[2]) {
            ++finished;
            EXPECT_EQ(after.reports, reports[1]) << what;
          } else {
            ++bad;
            ADD_FAILURE() << what << ": neither the old file nor the new";
          }
          // A kill and one power loss are stopped again, for time.
          if (!disks[k].journal_exists || k > 1) continue;
          // The next run puts the file back from the journal, or removes a
          // retired one: stop it too. The run after it sees the file as
          // the stopped one found it or left it.
          for (int again = 1;; ++again) {
            std::vector<memory_disk> twice = stopped_disks(disks[k], again, random, 2);
            if (twice.empty()) break;
            for (const memory_disk& disk : twice) {
              memory_disk third = disk.restarted();
              told_lines().clear();
              EXPECT_EQ(run_on(third).result.status, EXIT_NORMAL)
                  << what << (told_lines().empty() ? "" : ": " + told_lines().back());
              EXPECT_TRUE(third.bytes == files[base + 1] || third.bytes == files[base + 2])
                  << what << ", then at call " << again << " of the next run";
              ++stopped_again;
            }
          }
        }
      }
      std::printf("%s: %d stops, %d disks tried: %d undone, %d finished, %d bad; "
                  "%d disks of stopped recoveries\n",
                  what_case.c_str(), stops, tried, undone, finished, bad, stopped_again);
      // Both outcomes occur: a stop before the journal is on storage undoes
      // the run, a stop once it is retired keeps it.
      EXPECT_GT(undone, 0) << what_case;
      EXPECT_GT(finished, 0) << what_case;
      EXPECT_GT(stopped_again, 0) << what_case;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    JournalRecovery, StoppedRewrite,
    testing::Combine(testing::Range(0, static_cast<int>(std::size(PLATFORMS))),
                     testing::Range(0, static_cast<int>(journaled_rewrites().size()))),
    [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
      std::string name = journaled_rewrites()[static_cast<std::size_t>(std::get<1>(info.param))].name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return std::string(PLATFORMS[std::get<0>(info.param)].name) + "_" + name;
    });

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
