// The built program killed at random moments of rewrites that change the
// file's length: the next run always finds the old file or the new one.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "event_runs.h"
#include "program_runner.h"

namespace {

constexpr int KILLS = 150;

struct kill_case {
  const char* name;
  std::string before;  // the entries before the first run
  std::string once;    // after one run
  std::string twice;   // after two
  std::size_t rest;    // bytes after the entries
};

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

  // How long a whole run takes; the kills land anywhere within it.
  std::vector<double> durations;
  for (int i = 0; i < 5; ++i) {
    fresh_copy();
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(wait_for_program(start_dayturn_program(folder.root(), {"WEEK"})), 0);
    durations.push_back(std::chrono::duration<double, std::micro>(
                            std::chrono::steady_clock::now() - start).count());
    ASSERT_EQ(read_file(event), once);
  }
  std::sort(durations.begin(), durations.end());
  const double span = durations[2] * 1.2;

  std::mt19937 random(20261222);
  std::uniform_real_distribution<double> moment(0, span);
  kill_outcomes outcomes;
  int journals = 0;
  for (int i = 0; i < KILLS; ++i) {
    fresh_copy();
    pid_t child = start_dayturn_program(folder.root(), {"WEEK"});
    usleep(static_cast<useconds_t>(moment(random)));
    kill(child, SIGKILL);
    wait_for_program(child);
    if (file_exists(folder.path("WEEK.ev~"))) ++journals;
    program_run next = run_dayturn_program(folder.root(), {"WEEK"});
    EXPECT_EQ(next.status, 0) << "kill " << i << ": " << next.output << next.errors;
    outcomes.count(read_file(event), once, twice, i);
    EXPECT_FALSE(file_exists(folder.path("WEEK.ev~"))) << "kill " << i;
  }
  std::printf("%s: %d kills within %.0f us: %d undone, %d finished, %d bad; "
              "%d left a journal\n",
              c.name, KILLS, span, outcomes.undone, outcomes.finished, outcomes.bad, journals);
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
