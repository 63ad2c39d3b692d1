// The built program killed at random moments of rewrites that change the
// file's length, and within the rewrite itself: a kill leaves the old file,
// the new one, or a journal beside the file, and the next run always finds
// the old file or the new one.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "event_runs.h"
#include "program_runner.h"

namespace {

constexpr int KILLS = 150;
// Kills aimed within the rewrite after those, at most, until one has
// landed there.
constexpr int MORE_AIMED = 30;

struct kill_case {
  const char* name;
  std::string before;  // the entries before the first run
  std::string once;    // after one run
  std::string twice;   // after two
  std::size_t rest;    // bytes after the entries
};

// Returns true when the file at path is no longer original: its length or
// one of its first 8 KiB changed, where each rewrite here makes its first
// change (the room it secures, the rest moved towards the start, or the
// entries).
bool changed_from(const std::string& path, const std::string& original) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  char head[8192];
  const std::size_t compared = std::min(original.size(), sizeof head);
  struct stat status {};
  const bool changed = fstat(fd, &status) != 0 ||
                       status.st_size != static_cast<off_t>(original.size()) ||
                       pread(fd, head, compared, 0) != static_cast<ssize_t>(compared) ||
                       std::memcmp(head, original.data(), compared) != 0;
  close(fd);
  return changed;
}

// When a whole run first changed the file, and when it ended, in µs from
// its start.
struct run_times {
  int status;
  double changed;
  double ended;
};

// Runs the program on event, whose bytes are original, looking at the
// file every 20 µs until the run has changed it.
run_times timed_run(const scratch_folder& folder, const std::string& event,
                    const std::string& original) {
  const auto start = std::chrono::steady_clock::now();
  auto since_start = [&] {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
  };
  run_times times{-1, -1, -1};
  std::atomic<bool> done{false};
  std::thread running([&] {
    times.status = wait_for_program(start_dayturn_program(folder.root(), {"WEEK"}));
    done = true;
  });
  while (!done && times.changed < 0) {
    if (changed_from(event, original))
      times.changed = since_start();
    else
      usleep(20);
  }
  running.join();
  times.ended = since_start();
  // A change too quick to be seen took no time worth aiming at.
  if (times.changed < 0) times.changed = times.ended;
  return times;
}

// Returns the median of values, which it sorts.
double median(std::vector<double>& values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void PrintTo(const kill_case& c, std::ostream* out) { *out << c.name; }

class KilledRewrite : public testing::TestWithParam<kill_case> {};

TEST_P(KilledRewrite, NextRunFindsTheOldFileOrTheNew) {
  const kill_case& c = GetParam();
  const std::string rest = rest_bytes(c.rest);
  const std::string original = c.before + rest;
  const std::string once = c.once + rest;
  const std::string twice = c.twice + rest;
  scratch_folder folder;
  const std::string master = folder.path("master");
  const std::string event = folder.path("WEEK.evt");
  write_file(master, original);
  auto fresh_copy = [&] {
    std::filesystem::copy_file(master, event, std::filesystem::copy_options::overwrite_existing);
  };

  // How long a whole run takes, and its rewrite: from the file's first
  // change to the run's end.
  std::vector<double> durations, rewrites;
  for (int i = 0; i < 5; ++i) {
    fresh_copy();
    const run_times times = timed_run(folder, event, original);
    ASSERT_EQ(times.status, 0);
    ASSERT_EQ(read_file(event), once);
    durations.push_back(times.ended);
    rewrites.push_back(times.ended - times.changed);
  }
  const double span = median(durations) * 1.2;
  const double rewriting = median(rewrites);

  // Half the kills land anywhere within a run; the other half within the
  // rewrite, from the file's first change, where only the journal can put
  // the file back.
  std::mt19937 random(20261222);
  std::uniform_real_distribution<double> in_run(0, span);
  std::uniform_real_distribution<double> in_rewrite(0, rewriting);
  kill_outcomes outcomes;
  int kills = 0, journals = 0, mixes = 0, within = 0;
  // A busy machine may make the aimed kills late: until one has landed
  // within the rewrite, more are aimed.
  for (int i = 0; i < KILLS || (within == 0 && i < KILLS + MORE_AIMED); ++i, ++kills) {
    const bool aimed = i % 2 == 1 || i >= KILLS;
    fresh_copy();
    const auto start = std::chrono::steady_clock::now();
    pid_t child = start_dayturn_program(folder.root(), {"WEEK"});
    if (aimed) {
      // A run not seen changing the file within twice its time is killed
      // all the same.
      const auto deadline = start + std::chrono::duration<double, std::micro>(span * 2);
      while (!changed_from(event, original) && std::chrono::steady_clock::now() < deadline)
        usleep(20);
      usleep(static_cast<useconds_t>(in_rewrite(random)));
    } else {
      usleep(static_cast<useconds_t>(in_run(random)));
    }
    kill(child, SIGKILL);
    wait_for_program(child);

    // What the kill left, before any run looks at it.
    const bool journal = file_exists(folder.path("WEEK.evt-journal"));
    const std::string killed = read_file(event);
    const bool mixed = killed != original && killed != once;
    EXPECT_TRUE(journal || !mixed) << "kill " << i << " left a mix without a journal";
    journals += journal;
    mixes += mixed;
    // The file changed with its journal beside it: the kill landed within
    // the rewrite, and the next run has the journal to put the file back.
    within += journal && killed != original;

    program_run next = run_dayturn_program(folder.root(), {"WEEK"});
    EXPECT_EQ(next.status, 0) << "kill " << i << ": " << next.output << next.errors;
    outcomes.count(read_file(event), once, twice, i);
    EXPECT_FALSE(file_exists(folder.path("WEEK.evt-journal"))) << "kill " << i;
  }
  std::printf("%s: %d kills (half within %.0f us of the start, half within %.0f us of the "
              "first change): %d undone, %d finished, %d bad; %d left a journal, %d of them "
              "beside a changed file, %d a file half rewritten\n",
              c.name, kills, span, rewriting, outcomes.undone, outcomes.finished, outcomes.bad,
              journals, within, mixes);
  EXPECT_GT(within, 0) << "no kill landed within the rewrite";
}

const std::size_t LARGE = 16u << 20;

INSTANTIATE_TEST_SUITE_P(
    Runs, KilledRewrite,
    testing::Values(
        kill_case{"growing", twelve("123189", "\n"), twelve("010190", "\r\n"),
                  twelve("010290", "\r\n"), 0},
        kill_case{"shrinking", twelve("12/31/89", "\r\n"), twelve("010190", "\r\n"),
                  twelve("010290", "\r\n"), 0},
        kill_case{"growing_16MB_after", twelve("123189", "\n"), twelve("010190", "\r\n"),
                  twelve("010290", "\r\n"), LARGE},
        kill_case{"shrinking_16MB_after", twelve("12/31/89", "\r\n"),
                  twelve("010190", "\r\n"), twelve("010290", "\r\n"), LARGE}),
    [](const testing::TestParamInfo<kill_case>& info) { return info.param.name; });

}  // namespace
