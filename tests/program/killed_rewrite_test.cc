// The built program killed at chosen calls of rewrites that change the
// file's length: strace's fault injection kills the run as it makes the
// N-th call of a kind, at every call or, where there are many, at calls
// spread evenly over them all. A kill leaves the old file, the new one, or
// a journal beside the file, and the next run always finds the old file
// or the new one.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/event_runs.h"
#include "support/program_runner.h"

namespace {

// The calls a rewrite changes the file and its journal with, and ends it
// with: each is a place a kill can leave the files in a state of their own.
constexpr const char* REWRITE_CALLS = "pwrite64,ftruncate,fallocate,fdatasync,fsync,unlink";

// At most this many kills at each kind of call, spread over its calls.
constexpr int KILLS_PER_CALL = 48;

// Returns strace's full name on PATH, or an empty text.
std::string strace_program() {
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/strace";
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Runs strace with options and then the program on WEEK in folder; returns
// its status.
int run_under_strace(const std::string& folder, std::vector<std::string> options) {
  options.insert(options.begin(), {"-f", "-qq"});
  options.insert(options.end(), {program_under_test(), "WEEK"});
  return wait_for_program(start_program(folder, strace_program(), options));
}

// Returns how many times a run on WEEK in folder makes each rewrite call.
std::map<std::string, int> count_calls(const std::string& folder, const std::string& trace) {
  run_under_strace(folder, {"-o", trace, "-e", std::string("trace=") + REWRITE_CALLS});
  std::map<std::string, int> counts;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    // "call(arguments) = result", after the process id while strace
    // traces more than one process: its own probes included.
    const std::size_t name = line.find_first_not_of("0123456789 ");
    const std::size_t open = line.find('(');
    if (name != std::string::npos && open != std::string::npos && open > name)
      ++counts[line.substr(name, open - name)];
  }
  std::remove(trace.c_str());
  return counts;
}

// Returns the calls, counted from 1, of count calls that the kills aim
// at: every one, or KILLS_PER_CALL spread from the first to the last.
std::vector<int> aimed_calls(int count) {
  std::vector<int> calls;
  if (count <= KILLS_PER_CALL) {
    for (int when = 1; when <= count; ++when) calls.push_back(when);
    return calls;
  }
  for (int i = 0; i < KILLS_PER_CALL; ++i)
    calls.push_back(1 + static_cast<int>(static_cast<long long>(count - 1) * i / (KILLS_PER_CALL - 1)));
  return calls;
}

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
  if (testing_windows_program()) GTEST_SKIP() << "strace aims kills at Linux programs only";
  if (strace_program().empty()) GTEST_SKIP() << "strace is not installed: no aimed kills";
  const kill_case& c = GetParam();
  const std::string rest = rest_bytes(c.rest);
  const std::string original = c.before + rest;
  const std::string once = c.once + rest;
  const std::string twice = c.twice + rest;
  scratch_folder folder;
  const std::string master = folder.path("master");
  const std::string event = folder.path("WEEK.evt");
  const std::string journal = folder.path("WEEK.evt-journal");
  write_file(master, original);
  auto fresh_copy = [&] {
    std::filesystem::copy_file(master, event, std::filesystem::copy_options::overwrite_existing);
  };
  fresh_copy();
  const std::map<std::string, int> counts = count_calls(folder.root(), folder.path("trace"));
  ASSERT_EQ(read_file(event), once) << "strace changed the run";
  ASSERT_GT(counts.count("pwrite64"), 0u) << "no writes traced";

  kill_outcomes outcomes;
  int kills = 0, journals = 0, mixes = 0, within = 0;
  for (const auto& [call, count] : counts) {
    for (int when : aimed_calls(count)) {
      const std::string where = call + " " + std::to_string(when) + " of " + std::to_string(count);
      fresh_copy();
      const int status = run_under_strace(
          folder.root(),
          {"-o", "/dev/null", "-e", "inject=" + call + ":signal=KILL:when=" + std::to_string(when)});
      EXPECT_TRUE(status == 128 + SIGKILL || status == 0) << where << ": status " << status;
      ++kills;

      // What the kill left, before any run looks at it.
      const bool journal_left = file_exists(journal);
      const std::string killed = read_file(event);
      const bool mixed = killed != original && killed != once;
      EXPECT_TRUE(journal_left || !mixed) << where << ": a mix without a journal";
      journals += journal_left;
      mixes += mixed;
      // The file changed with its journal beside it: the kill landed within
      // the rewrite, and the next run has the journal to put the file back.
      within += journal_left && killed != original;

      program_run next = run_dayturn_program(folder.root(), {"WEEK"});
      EXPECT_EQ(next.status, 0) << where << ": " << next.output << next.errors;
      outcomes.count(read_file(event), once, twice, kills);
      EXPECT_FALSE(file_exists(journal)) << where << ": the next run left the journal";
    }
  }
  std::printf("%s: %d kills: %d undone, %d finished, %d bad; %d left a journal, %d of them "
              "beside a changed file, %d a file half rewritten\n",
              c.name, kills, outcomes.undone, outcomes.finished, outcomes.bad, journals, within,
              mixes);
  // Kills at the writes of the rewrite itself find the file changed and
  // the journal beside it; kills before it and after it undo or keep it.
  EXPECT_GT(within, 0) << "no kill landed within the rewrite";
  EXPECT_GT(outcomes.undone, 0);
  EXPECT_GT(outcomes.finished, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, KilledRewrite,
    testing::Values(
        kill_case{"growing", twelve("123189", "\n"), twelve("010190", "\r\n"),
                  twelve("010290", "\r\n"), 0},
        kill_case{"shrinking", twelve("12/31/89", "\r\n"), twelve("010190", "\r\n"),
                  twelve("010290", "\r\n"), 0},
        // The rest moves in many steps of the copy buffer: kills between them.
        kill_case{"growing_256KB_after", twelve("123189", "\n"), twelve("010190", "\r\n"),
                  twelve("010290", "\r\n"), 256u << 10},
        kill_case{"shrinking_256KB_after", twelve("12/31/89", "\r\n"),
                  twelve("010190", "\r\n"), twelve("010290", "\r\n"), 256u << 10}),
    [](const testing::TestParamInfo<kill_case>& info) { return info.param.name; });

// A file far larger than the copy buffer and the page cache's first
// writes: the journal and the move take hundreds of writes each.
INSTANTIATE_TEST_SUITE_P(
    LargeRuns, KilledRewrite,
    testing::Values(kill_case{"shrinking_16MB_after", twelve("12/31/89", "\r\n"),
                              twelve("010190", "\r\n"), twelve("010290", "\r\n"), 16u << 20}),
    [](const testing::TestParamInfo<kill_case>& info) { return info.param.name; });

}  // namespace
