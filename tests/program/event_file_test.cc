// The built program on the fixtures in tests/data: each rolls to its
// .want or is refused unchanged, and what a run writes loads again.
#include <gtest/gtest.h>

#include <string>

#include "support/fixture_cases.h"
#include "support/program_runner.h"

namespace {

// Each fixture is copied to WEEK.evt and rolled once; a rewritten file must
// equal its .want fixture, a refused one must keep every byte and say on
// the error stream what is wrong with which line.
TEST(EventFile, FixturesRollAsExpected) {
  for (const file_case& c : fixture_cases()) {
    scratch_folder folder;
    const std::string input = fixture(std::string(c.fixture) + ".evt");
    write_file(folder.path("WEEK.evt"), input);
    program_run run = run_dayturn_program(folder.root(), {"WEEK"});
    EXPECT_EQ(run.status, c.status) << c.fixture;
    EXPECT_EQ(run.output, printed(c.output)) << c.fixture;
    EXPECT_EQ(run.errors, c.told == nullptr ? "" : printed("dayturn: WEEK.evt: " + std::string(c.told) + "\n"))
        << c.fixture;
    const std::string want =
        c.status == 0 ? fixture(std::string(c.fixture) + ".want") : input;
    EXPECT_EQ(read_file(folder.path("WEEK.evt")), want) << c.fixture;
  }
}

TEST(EventFile, FinalCtrlZIsDropped) {
  scratch_folder folder;
  write_file(folder.path("WEEK.evt"), fixture("ctrlz_final.evt"));
  program_run run = run_dayturn_program(folder.root(), {"WEEK"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(folder.path("WEEK.evt")), fixture("two.want"));
}

// What a run writes, the next run accepts and rolls again.
TEST(EventFile, OutputLoadsAgain) {
  for (const char* name : {"week", "lineends", "ctrlz_early", "full_at_end",
                           "partial_at_end", "thirteen"}) {
    scratch_folder folder;
    write_file(folder.path("WEEK.evt"), fixture(std::string(name) + ".evt"));
    EXPECT_EQ(run_dayturn_program(folder.root(), {"WEEK"}).status, 0) << name;
    program_run again = run_dayturn_program(folder.root(), {"WEEK"});
    EXPECT_EQ(again.status, 0) << name;
    EXPECT_NE(again.output.find(printed("Normal Exit\n")), std::string::npos) << name;
  }
  scratch_folder folder;
  write_file(folder.path("WEEK.evt"), fixture("full_at_end.evt"));
  run_dayturn_program(folder.root(), {"WEEK"});
  run_dayturn_program(folder.root(), {"WEEK"});
  EXPECT_EQ(read_file(folder.path("WEEK.evt")), "010390\r\nABCDEF");
}

}  // namespace
