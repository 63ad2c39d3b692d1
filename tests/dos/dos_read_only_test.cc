// DAYTURN.COM on a file marked read-only: refused, unchanged.
#include <gtest/gtest.h>

#include <string>

#include "dos/dos_session.h"
#include "dos/hole_report.h"
#include "support/event_runs.h"
#include "support/program_runner.h"

namespace {
// HOLE refusing, as MS-DOS does, to remove or write a read-only file.
constexpr long READ_ONLY_AS_MS_DOS = 0x10000;

// A file marked read-only at the journal's name that a run can have left
// (empty, zeros, a complete journal) loses its mark before the run writes
// over it or removes it: under a DOS that refuses both on a read-only file,
// as MS-DOS does and HOLE.COM plays, as under DOSBox's own driver, which
// allows them. Each file rolls, and its journal is gone.
TEST(DosReadOnly, MarkedJournalLosesItsMarkFirst) {
  SKIP_UNLESS_DOS();
  scratch_folder folder;
  ASSERT_TRUE(put_hole(folder)) << "DAYTURN_TEST_DOS_HOLE names HOLE.COM";
  const floppy_image floppy(folder.path("FLOPPY.IMG"));
  ASSERT_TRUE(floppy.format(360));
  // Entries of 672 bytes that keep their length: a journal, and no cut.
  const std::string original = full_lines("010190");
  const std::string rolled = full_lines("010290");
  const struct {
    const char* kind;
    std::string event;
    std::string journal;  // "complete": the event file's complete journal
  } leftovers[] = {
      {"E", original, std::string()},
      {"Z", original, std::string(64, '\0')},
      {"J", rolled, "complete"},
  };
  dos_session dos(folder);
  for (const char* mode : {"S", "P"}) {
    for (const auto& l : leftovers) {
      const std::string name = std::string(mode) + l.kind;
      write_file(folder.path("EVENT"), l.event);
      write_file(folder.path("JOURNAL"),
                 l.journal == "complete" ? complete_journal(original, (name + ".EVT").c_str()) : l.journal);
      ASSERT_TRUE(floppy.put(folder.path("EVENT"), name + ".EVT"));
      ASSERT_TRUE(floppy.put(folder.path("JOURNAL"), name + ".EV~"));
      ASSERT_TRUE(floppy.mark_read_only(name + ".EV~"));
      if (*mode == 'S')
        run_under_hole(dos, name, READ_ONLY_AS_MS_DOS, "A:\\" + name);
      else
        dos.run(name, "A:\\" + name);
    }
  }
  dos.start(floppy.mount());
  ASSERT_TRUE(floppy.sound());
  for (const char* mode : {"S", "P"}) {
    for (const auto& l : leftovers) {
      const std::string name = std::string(mode) + l.kind;
      SCOPED_TRACE(name);
      EXPECT_EQ(dos.status(name), 0);
      // A complete journal puts the file back first, and says so.
      EXPECT_EQ(dos.errors(name), l.journal == "complete"
                                      ? "dayturn: A:\\" + name +
                                            ".evt: an interrupted rewrite was undone first: the "
                                            "file is back as that run found it\r\n"
                                      : "");
      EXPECT_EQ(floppy.read(name + ".EVT"), rolled);
      EXPECT_FALSE(floppy.lists(name + ".EV~"));
    }
  }
}

// A file marked read-only is refused before it is opened for writing, as
// DOS and the Windows program refuse it, though DOSBox's FAT driver would
// open it; its neighbour on the same floppy is rewritten. The file keeps
// its length: a rewrite that changes it does not begin on a disk image,
// where DOSBox cuts no file.
TEST(DosReadOnly, FileMarkedReadOnlyIsRefused) {
  SKIP_UNLESS_DOS();
  scratch_folder folder;
  const floppy_image floppy(folder.path("FLOPPY.IMG"));
  ASSERT_TRUE(floppy.format(360));
  const std::string input = twelve("010190");
  write_file(folder.path("TWO.EVT"), input);
  for (const char* name : {"RO.EVT", "RW.EVT"}) ASSERT_TRUE(floppy.put(folder.path("TWO.EVT"), name));
  ASSERT_TRUE(floppy.mark_read_only("RO.EVT"));
  dos_session dos(folder);
  dos.run("RO", "A:\\RO");
  dos.run("RW", "A:\\RW");
  dos.start(floppy.mount());
  EXPECT_EQ(dos.status("RO"), 2);
  EXPECT_EQ(dos.output("RO"), with_crlf("ERROR OPENING EVENT FILE\n"));
  EXPECT_EQ(dos.errors("RO"), "dayturn: A:\\RO.evt: marked read-only\r\n");
  EXPECT_EQ(dos.status("RW"), 0);
  EXPECT_EQ(dos.errors("RW"), "");
  EXPECT_EQ(floppy.read("RO.EVT"), input);
  EXPECT_EQ(floppy.read("RW.EVT"), twelve("010290"));
  EXPECT_TRUE(floppy.read_only("RO.EVT")) << "the file lost its read-only mark";
}

}  // namespace
