// DAYTURN.COM on a sparse 3 GiB file, too long for its 32-bit offsets:
// refused at the open.
#include <gtest/gtest.h>

#include <string>

#include "dos/dos_session.h"
#include "support/program_runner.h"

namespace {

// A file longer than the DOS program's 32-bit offsets can take, a journal
// and a rewrite's growth included, is refused at the open: a sparse file
// of 3 GiB on the mounted folder.
TEST(DosLargeFile, FileTooLongIsRefusedAtTheOpen) {
  SKIP_UNLESS_DOS();
  scratch_folder folder;
  write_file(folder.path("BIG.EVT"), fixture("two.evt"));
  ASSERT_EQ(shell("truncate -s 3G '" + folder.path("BIG.EVT") + "'"), 0);
  dos_session dos(folder);
  dos.run("BIG", "BIG");
  dos.start();
  EXPECT_EQ(dos.status("BIG"), 2);
  EXPECT_EQ(dos.output("BIG"), with_crlf("ERROR OPENING EVENT FILE\n"));
  EXPECT_EQ(shell("test $(stat -c %s '" + folder.path("BIG.EVT") + "') -eq 3221225472 && "
                  "cmp -s -n " + std::to_string(fixture("two.evt").size()) + " '" + folder.path("BIG.EVT") + "' '" + std::string(DAYTURN_TEST_DATA) +
                  "/two.evt'"), 0)
      << "the file changed";
  EXPECT_FALSE(file_exists(folder.path("BIG.EV~")));
}

}  // namespace
