// DAYTURN.COM's opens and writes meeting a disk error, which HOLE.COM
// raises and DOSBox itself never does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dos/dos_session.h"
#include "dos/hole_report.h"
#include "support/event_runs.h"
#include "support/program_runner.h"

namespace {

// A disk error met by the open or by a write reaches the program's own
// int 24h handler, which answers "fail": the call fails and the run ends
// as for any failed call, with the file as it was, rather than waiting at
// DOS's "Abort, Retry, Fail?" prompt.
TEST(DosDiskError, FailsTheCallAndEndsTheRun) {
  SKIP_UNLESS_DOS();
  scratch_folder folder;
  ASSERT_TRUE(put_hole(folder)) << "DAYTURN_TEST_DOS_HOLE names HOLE.COM";
  dos_session dos(folder);
  const struct {
    const char* name;
    int function;  // the DOS function that meets the error
    int status;
    const char* output;
  } cases[] = {
      {"OPEN", 0x3D, 2, "ERROR OPENING EVENT FILE\n"},
      {"WRITE", 0x40, 4, "010190\n is now 010290\n063089\n is now 070189\nERROR WRITING EVENT FILE\n"},
  };
  for (const auto& c : cases) {
    write_file(folder.path(std::string(c.name) + ".EVT"), fixture("two.evt"));
    dos.run_command(c.name, "HOLE 65536 0 " + std::to_string(c.function) + " DAYTURN.COM " + c.name);
  }
  dos.start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const hole_report report = parse_report(dos.output(c.name));
    EXPECT_GT(report.critical, 0) << "no call met the disk error";
    EXPECT_EQ(report.critical_own, report.critical) << "DOS's handler was asked, not the program's";
    EXPECT_EQ(report.critical_answer, 3) << "the handler did not answer fail";
    EXPECT_EQ(dos.status(c.name), c.status);
    EXPECT_EQ(report.program_output, with_crlf(c.output));
    EXPECT_EQ(read_file(folder.path(std::string(c.name) + ".EVT")), fixture("two.evt"));
    EXPECT_FALSE(file_exists(folder.path(std::string(c.name) + ".EV~")));
  }
}

// Function 5Bh, which makes the journal, failing with 13h at once.
constexpr long JOURNAL_WRITE_PROTECTED = 0x13 << 8 | 0x5B;
// Function 60h, which gives the file's full name, failing with 03h: the
// file has no journal's name.
constexpr long NO_FULL_NAME = 0x03 << 8 | 0x60;

// A journal that cannot be made because the disk is write-protected (error
// 13h, which DOSBox never gives) is refused, as a folder that takes no
// file is: the rewrite goes on without one where it can be made sure of.
// On a mounted folder it rolls, and says so. On a disk image, whose driver
// does not cut, a shrinking rewrite without a journal does not begin; on a
// full image a growing one finds no room before its first byte. Each
// leaves the file as it was, and the images sound.
TEST(DosDiskError, RewriteWithoutAJournalIsMadeSureOfFirst) {
  SKIP_UNLESS_DOS();
  scratch_folder folder;
  ASSERT_TRUE(put_hole(folder)) << "DAYTURN_TEST_DOS_HOLE names HOLE.COM";
  // Dates that lose their '/' shrink the file; LF line ends grow it, by 36
  // bytes, past its first cluster of 1 KiB.
  const std::string shrinking = twelve("01/15/89") + rest_bytes(400);
  const std::string head = twelve("010190", "\n");
  const std::string growing = head + rest_bytes(1000 - head.size());
  write_file(folder.path("SHRINK.EVT"), shrinking);
  write_file(folder.path("GROW.EVT"), growing);
  // A: has room; B: none.
  const floppy_image roomy(folder.path("ROOMY.IMG"));
  const floppy_image full(folder.path("FULL.IMG"));
  for (const floppy_image* image : {&roomy, &full}) {
    ASSERT_TRUE(image->format(360));
    ASSERT_TRUE(image->put(folder.path("SHRINK.EVT"), "SHRINK.EVT"));
    ASSERT_TRUE(image->put(folder.path("GROW.EVT"), "GROW.EVT"));
  }
  write_file(folder.path("FILLER"), std::string(static_cast<std::size_t>(full.free_bytes()), 'f'));
  ASSERT_TRUE(full.put(folder.path("FILLER"), "FILLER"));
  ASSERT_EQ(full.free_bytes(), 0) << "the disk is not full";
  const struct {
    const char* name;
    long fail;
    const char* tail;
    int status;
    const char* error;  // what the error stream's last line says after the file's name
  } cases[] = {
      {"FOLDER", JOURNAL_WRITE_PROTECTED, "SHRINK", 0, "rewritten without a journal: write-protected disk"},
      {"IMAGE", JOURNAL_WRITE_PROTECTED, "A:\\SHRINK", 4, "this drive does not cut files short"},
      {"NAMELESS", NO_FULL_NAME, "A:\\SHRINK", 4, "this drive does not cut files short"},
      {"FULL", NO_FULL_NAME, "B:\\GROW", 4, "disk full; the file is as it was"},
  };
  dos_session dos(folder);
  for (const auto& c : cases) run_under_hole(dos, c.name, c.fail, c.tail);
  const std::string b_mount = "imgmount b \"" + folder.path("FULL.IMG") + "\" -t floppy\n";
  dos.start(roomy.mount() + b_mount);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dos.status(c.name), c.status);
    const std::string errors = dos.errors(c.name);
    const std::size_t words = errors.rfind(".evt: ");
    EXPECT_EQ(words == std::string::npos ? errors : errors.substr(words + 6, std::strlen(c.error)), c.error)
        << errors;
  }
  // The Linux program rolls as DOS does.
  scratch_folder linux_run;
  write_file(linux_run.path("SHRINK.evt"), shrinking);
  run_dayturn_program(linux_run.root(), {"SHRINK"});
  EXPECT_EQ(read_file(folder.path("SHRINK.EVT")), read_file(linux_run.path("SHRINK.evt")));
  EXPECT_FALSE(file_exists(folder.path("SHRINK.EV~")));
  for (const floppy_image* image : {&roomy, &full}) {
    if (!image->sound()) continue;
    EXPECT_EQ(image->read("SHRINK.EVT"), shrinking);
    EXPECT_EQ(image->read("GROW.EVT"), growing);
    EXPECT_FALSE(image->lists("SHRINK.EV~"));
  }
  EXPECT_EQ(full.read("FILLER"), read_file(folder.path("FILLER")));
}

// Every DOS call the run makes on its files that fails is told by its own
// error, whichever call it is: each function in turn fails with 15h,
// "drive not ready", at its first call, on a shrinking rewrite with its
// journal. The line names that error, and the file is as it was.
TEST(DosDiskError, EveryFailedCallIsToldByItsOwnError) {
  SKIP_UNLESS_DOS();
  scratch_folder folder;
  ASSERT_TRUE(put_hole(folder)) << "DAYTURN_TEST_DOS_HOLE names HOLE.COM";
  const std::string shrinking = twelve("01/15/89") + rest_bytes(400);
  const struct {
    const char* name;
    int function;
  } cases[] = {
      {"OPEN", 0x3D},     {"READ", 0x3F},  {"SEEK", 0x42},   {"ATTRS", 0x43}, {"CREATE", 0x5B},
      {"WRITE", 0x40},    {"CLOSE", 0x3E}, {"COMMIT", 0x68},
  };
  dos_session dos(folder);
  for (const auto& c : cases) {
    write_file(folder.path(std::string(c.name) + ".EVT"), shrinking);
    run_under_hole(dos, c.name, 0x15 << 8 | c.function, c.name);
  }
  dos.start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string errors = dos.errors(c.name);
    EXPECT_NE(errors.find(": drive not ready"), std::string::npos) << errors;
    EXPECT_NE(dos.status(c.name), 0);
    EXPECT_EQ(read_file(folder.path(std::string(c.name) + ".EVT")), shrinking);
  }
}

}  // namespace
