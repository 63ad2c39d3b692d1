// A run on the in-memory disk stopped at every call, by a kill or by a
// power loss that leaves only what storage promises: the next run
// finds the old file or the new one.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <tuple>
#include <random>
#include <string>
#include <vector>

#include "platform/dos/dos_storage.h"
#include "platform/posix/posix_storage.h"
#include "platform/windows/windows_storage.h"
#include "roller/file_copy.h"
#include "roller/run_driver.h"
#include "support/event_runs.h"
#include "support/memory_disk.h"
#include "unit/journal_cases.h"

namespace {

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

// Each case's stops are dealt out to this many tests, every third stop to
// one, so that the longest case's runs spread over the test jobs.
constexpr int SHARDS = 3;

class StoppedRewrite : public testing::TestWithParam<std::tuple<int, int, int>> {};

TEST_P(StoppedRewrite, NextRunSeesOldOrNew) {
  std::mt19937 random(20261222);
  const platform_storage& platform = PLATFORMS[std::get<0>(GetParam())];
  const power_loss_model& model = platform.model;
  const int shard = std::get<2>(GetParam());
  {
    {
      const rewrite_case c = journaled_rewrites()[static_cast<std::size_t>(std::get<1>(GetParam()))];
      const std::string what_case = std::string(c.name) + ", " + platform.name + ", stops " +
                                    std::to_string(shard) + " mod " + std::to_string(SHARDS);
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
        const bool dealt = stop % SHARDS == shard;
        std::vector<memory_disk> disks =
            stopped_disks(memory_disk(c.original, model), stop, random, dealt ? POWER_LOSSES_PER_STOP : 0);
        if (disks.empty()) break;
        if (!dealt) continue;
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
                     testing::Range(0, static_cast<int>(journaled_rewrites().size())),
                     testing::Range(0, SHARDS)),
    [](const testing::TestParamInfo<std::tuple<int, int, int>>& info) {
      std::string name = journaled_rewrites()[static_cast<std::size_t>(std::get<1>(info.param))].name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return std::string(PLATFORMS[std::get<0>(info.param)].name) + "_" + name + "_" +
             std::to_string(std::get<2>(info.param) + 1) + "_of_" + std::to_string(SHARDS);
    });

}  // namespace
