// The built program against a lock held for good: it waits out its
// bound, then gives up, changing nothing.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "support/program_runner.h"

namespace {

// A lock held for good: the run gives up after its bound of 30 s, with
// status 4 and the file as it was. The run cannot end before its bound;
// the upper tolerance only allows for a busy machine.
TEST(LockWait, GivesUpOnALockHeldForGood) {
  if (testing_windows_program()) GTEST_SKIP() << "the Windows program's wait has a suite of its own";
  scratch_folder folder;
  write_file(folder.path("WEEK.evt"), fixture("week.evt"));
  const int held = open(folder.path("WEEK.evt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const auto started = std::chrono::steady_clock::now();
  program_run run = run_dayturn_program(folder.root(), {"WEEK"});
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  close(held);
  EXPECT_GE(waited, 30.0) << "the run gave up before its bound";
  EXPECT_LT(waited, 45.0) << "the run waited well past its bound";
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.output, printed("ERROR WRITING EVENT FILE\n"));
  EXPECT_EQ(run.errors,
            "dayturn: WEEK.evt: waiting for the program that holds it locked\n"
            "dayturn: WEEK.evt: another program kept it locked; the file is as it was\n");
  EXPECT_EQ(read_file(folder.path("WEEK.evt")), fixture("week.evt"));
}

}  // namespace
