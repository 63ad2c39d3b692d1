// What only the Windows program does, run under wine: device names, names
// beyond ASCII, a file another program holds locked, a read-only file.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "program_runner.h"

namespace {

#define SKIP_UNLESS_WINDOWS() \
  if (!testing_windows_program()) GTEST_SKIP() << "for the Windows program"

// Device names are never opened, with any case and any extension, even
// where a file of that name exists on the disk underneath.
TEST(Windows, DeviceNamesAreRefused) {
  SKIP_UNLESS_WINDOWS();
  scratch_folder folder;
  const std::string input = fixture("two.evt");
  write_file(folder.path("NUL.evt"), input);
  write_file(folder.path("con.txt"), input);
  for (const char* name : {"CON", "NUL", "AUX", "PRN", "COM1", "COM9", "LPT1", "LPT9",
                           "nul", "Con.txt", "NUL.evt", "aux.dat", "NUL .evt"}) {
    program_run run = run_dayturn_program(folder.root(), {name});
    EXPECT_EQ(run.status, 2) << name;
    EXPECT_EQ(run.output, printed("ERROR OPENING EVENT FILE\n")) << name;
  }
  EXPECT_EQ(read_file(folder.path("NUL.evt")), input);
  EXPECT_EQ(read_file(folder.path("con.txt")), input);
}

// Names come from the wide command line; the limit counts UTF-8 bytes.
TEST(Windows, NamesBeyondAscii) {
  SKIP_UNLESS_WINDOWS();
  scratch_folder folder;
  std::string longest;
  for (int i = 0; i < 41; ++i) longest += "日";  // 123 bytes, 127 with ".evt"
  for (const std::string& name : {std::string("Wöche"), std::string("日程"), longest}) {
    write_file(folder.path(name + ".evt"), fixture("two.evt"));
    program_run run = run_dayturn_program(folder.root(), {name});
    EXPECT_EQ(run.status, 0) << name;
    EXPECT_EQ(read_file(folder.path(name + ".evt")), fixture("two.want")) << name;
  }
  const std::string too_long = longest + "日";
  write_file(folder.path(too_long + ".evt"), fixture("two.evt"));
  EXPECT_EQ(run_dayturn_program(folder.root(), {too_long}).status, 2);
  EXPECT_EQ(read_file(folder.path(too_long + ".evt")), fixture("two.evt"));
}

// A run waits for another program that holds the file locked, then
// completes.
TEST(Windows, WaitsForAnotherProgramsLock) {
  SKIP_UNLESS_WINDOWS();
  const char* holder = std::getenv("DAYTURN_TEST_LOCK_HOLDER");
  ASSERT_TRUE(holder && *holder) << "DAYTURN_TEST_LOCK_HOLDER names the lock holder";
  scratch_folder folder;
  write_file(folder.path("WEEK.evt"), fixture("two.evt"));
  pid_t holding = start_program(folder.root(), holder, {"WEEK.evt"});
  for (int i = 0; i < 3000 && !file_exists(folder.path("WEEK.evt.held")); ++i) usleep(10000);
  ASSERT_TRUE(file_exists(folder.path("WEEK.evt.held"))) << "the lock was not taken";

  std::atomic<bool> done{false};
  program_run run{};
  std::thread waiting([&] {
    run = run_dayturn_program(folder.root(), {"WEEK"});
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(done) << "the run did not wait for the lock";
  EXPECT_EQ(read_file(folder.path("WEEK.evt")), fixture("two.evt"));
  write_file(folder.path("WEEK.evt.free"), "");
  waiting.join();
  EXPECT_EQ(wait_for_program(holding), 0);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(folder.path("WEEK.evt")), fixture("two.want"));
}

// A file marked read-only is not written, whoever runs the program.
TEST(Windows, ReadOnlyFileIsAnOpenFailure) {
  SKIP_UNLESS_WINDOWS();
  scratch_folder folder;
  write_file(folder.path("WEEK.evt"), fixture("two.evt"));
  ASSERT_EQ(chmod(folder.path("WEEK.evt").c_str(), 0444), 0);
  program_run run = run_dayturn_program(folder.root(), {"WEEK"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, printed("ERROR OPENING EVENT FILE\n"));
  EXPECT_EQ(read_file(folder.path("WEEK.evt")), fixture("two.evt"));
}

}  // namespace
