// DAYTURN.COM as DOS users run it: in memory blocks of chosen sizes, on
// disks that fail, and on files marked read-only. HOLE.COM, built beside
// it, leaves it a block of a given size below a block filled with a known
// byte, runs it there and tells what changed: the program must run in any
// block that holds its image, its zeroed data and its stack, refuse a
// smaller one without touching the file, and never write past its block.
// HOLE.COM can also make the program's opens or writes meet a disk error,
// which DOSBox itself never raises.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include "dos_session.h"
#include "event_runs.h"
#include "program_runner.h"

namespace {

// Bytes of the stack that the interrupt handlers running on it may take.
constexpr long INTERRUPT_ROOM = 512;

// What the link gave DAYTURN.COM, read from its map: where its zeroed data
// ends, its stack and the memory it needs from its PSP on.
struct memory_layout {
  long bss_end = -1;
  long stack_size = -1;
  long need = -1;
};

memory_layout read_layout() {
  memory_layout layout;
  const char* map = std::getenv("DAYTURN_TEST_DOS_MAP");
  if (map == nullptr) return layout;
  std::ifstream in(map);
  const std::regex symbol(R"(^\s+0x([0-9a-f]+)\s+(__\w+) = )");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, symbol)) continue;
    long value = std::strtol(m[1].str().c_str(), nullptr, 16);
    if (m[2] == "__bss_end") layout.bss_end = value;
    if (m[2] == "__stack_size") layout.stack_size = value;
    if (m[2] == "__memory_need") layout.need = value;
  }
  return layout;
}

// What HOLE.COM printed after the program's own output.
struct hole_report {
  std::string program_output;
  int exec_error = -1;
  long above = -1;  // bytes changed above the program's block
  bool chain_holds = false;
  long stack = -1;  // bytes of stack used
  // Disk errors raised, those that reached the program's own handler,
  // and its last answer.
  int critical = -1, critical_own = -1, critical_answer = -1;
};

hole_report parse_report(const std::string& output) {
  hole_report report;
  std::size_t at = output.rfind("EXEC ");
  if (at == std::string::npos) return report;
  report.program_output = output.substr(0, at);
  std::smatch m;
  const std::string rest = output.substr(at);
  if (std::regex_search(rest, m, std::regex(R"(EXEC (\d+)\r\nABOVE (\d+)\r\nCHAIN (\w+)\r\nSTACK (\d+))"))) {
    report.exec_error = std::stoi(m[1]);
    report.above = std::stol(m[2]);
    report.chain_holds = m[3] == "OK";
    report.stack = std::stol(m[4]);
  }
  if (std::regex_search(rest, m, std::regex(R"(CRITICAL (\d+) (\d+) (\d+))"))) {
    report.critical = std::stoi(m[1]);
    report.critical_own = std::stoi(m[2]);
    report.critical_answer = std::stoi(m[3]);
  }
  return report;
}

const char TWO_OUTPUT[] = "010190\n is now 010290\n063089\n is now 070189\nNormal Exit\n";

// The last line of a program's output, without its line end.
std::string last_line(std::string output) {
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output.substr(output.find_last_of('\n') + 1);
}

// Puts HOLE.COM in folder; returns false when no test names it.
bool put_hole(const scratch_folder& folder) {
  const char* hole = std::getenv("DAYTURN_TEST_DOS_HOLE");
  return hole != nullptr && shell(std::string("cp '") + hole + "' '" + folder.path("HOLE.COM") + "'") == 0;
}

// Returns the block DAYTURN.COM needs, from its map, in whole paragraphs
// of 16 bytes, as DOS gives memory; fails the test without a map.
long block_needed(const memory_layout& layout) {
  EXPECT_GT(layout.bss_end, 0) << "DAYTURN_TEST_DOS_MAP names DAYTURN.COM's map";
  EXPECT_EQ(layout.need, layout.bss_end + layout.stack_size);
  return (layout.need + 15) / 16 * 16;
}

// The manual and the README tell the need to the byte.
TEST(DosMemory, DocumentsGiveTheNeed) {
  SKIP_UNLESS_DOS();
  const long bytes = block_needed(read_layout());
  char need[48];
  std::snprintf(need, sizeof need, "%ld,%03ld", bytes / 1000, bytes % 1000);
  for (const char* text : {"/../../doc/dayturn.mdoc", "/../../README.md"}) {
    EXPECT_NE(read_file(std::string(DAYTURN_TEST_DATA) + text).find(std::string("block of ") + need + " bytes"),
              std::string::npos)
        << text << " does not give the need of " << need << " bytes";
  }
}

TEST(DosMemory, RunsInAnyBlockThatHoldsItAndRefusesASmallerOne) {
  SKIP_UNLESS_DOS();
  const memory_layout layout = read_layout();
  const long just_enough = block_needed(layout);
  ASSERT_GT(just_enough, 0);

  scratch_folder folder;
  ASSERT_TRUE(put_hole(folder)) << "DAYTURN_TEST_DOS_HOLE names HOLE.COM";
  dos_session dos(folder);
  const struct {
    const char* name;
    long bytes;
    bool journal;  // a journal left behind, which the run puts back first
    int status;    // -1: DOS refuses to load the program
    const char* output;
  } cases[] = {
      {"ENOUGH", just_enough, false, 0, TWO_OUTPUT},
      {"JOURNAL", just_enough, true, 0, nullptr},
      {"SHORT", just_enough - 16, false, 5, "NOT ENOUGH MEMORY\n"},
      {"JSHORT", just_enough - 16, true, 5, "NOT ENOUGH MEMORY\n"},
      // The image fits, its zeroed data and its stack, more than 4 KiB
      // together, do not.
      {"NOBSS", just_enough - 4096, false, 5, "NOT ENOUGH MEMORY\n"},
      {"K40", 40 * 1024, false, 0, TWO_OUTPUT},
      // The whole segment, and a block larger than it.
      {"K64", 64 * 1024, false, 0, TWO_OUTPUT},
      {"K96", 96 * 1024, false, 0, TWO_OUTPUT},
      // A block smaller than the program's file.
      {"K8", 8 * 1024, false, -1, ""},
  };
  const std::string original = fixture("week.evt");
  const std::string interrupted = fixture("week.want") + original.substr(fixture("week.want").size());
  for (const auto& c : cases) {
    const std::string name = c.name;
    if (c.journal) {
      write_file(folder.path(name + ".EVT"), interrupted);
      write_file(folder.path(name + ".EV~"), complete_journal(original, (name + ".EVT").c_str()));
    } else {
      write_file(folder.path(name + ".EVT"), fixture("two.evt"));
    }
    dos.run_command(name, "HOLE " + std::to_string(c.bytes) + " " + std::to_string(layout.bss_end) +
                              " 0 DAYTURN.COM " + name);
  }
  dos.start();

  for (const auto& c : cases) {
    const std::string name = c.name;
    SCOPED_TRACE(name + ", a block of " + std::to_string(c.bytes) + " bytes");
    const hole_report report = parse_report(dos.output(name));
    std::printf("%-8s a block of %6ld bytes: %ld bytes past it written, status %d, %ld bytes of stack, "
                "last line \"%s\"\n",
                c.name, c.bytes, report.above, c.status < 0 ? -1 : dos.status(name), report.stack,
                last_line(report.program_output).c_str());
    EXPECT_EQ(report.above, 0) << "bytes written past the program's block";
    EXPECT_TRUE(report.chain_holds) << "DOS's chain of memory blocks is broken";
    if (c.status < 0) {
      EXPECT_EQ(report.exec_error, 8) << "DOS loaded the program";
      EXPECT_EQ(report.program_output, "");
      EXPECT_EQ(read_file(folder.path(name + ".EVT")), fixture("two.evt"));
      continue;
    }
    EXPECT_EQ(report.exec_error, 0);
    EXPECT_EQ(dos.status(name), c.status);
    if (c.output != nullptr) {
      EXPECT_EQ(report.program_output, with_crlf(c.output));
    }
    const std::string before = c.journal ? interrupted : fixture("two.evt");
    const std::string after = c.journal ? fixture("week.want") : fixture("two.want");
    EXPECT_EQ(read_file(folder.path(name + ".EVT")), c.status == 0 ? after : before);
    EXPECT_EQ(file_exists(folder.path(name + ".EV~")), c.journal && c.status != 0);
    // The deepest runs leave room on the stack for interrupt handlers.
    if (c.status == 0) {
      EXPECT_LE(report.stack, layout.stack_size - INTERRUPT_ROOM);
    }
  }
}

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

// Runs DAYTURN.COM with tail under HOLE.COM in a block of 64 KiB, with
// fail as HOLE takes it, its error stream sent to NAME.ERR.
void run_under_hole(dos_session& dos, const std::string& name, long fail, const std::string& tail) {
  dos.run_command(name, "ERRTO " + name + ".ERR HOLE.COM 65536 0 " + std::to_string(fail) +
                            " DAYTURN.COM " + tail);
}

// Function 5Bh, which makes the journal, failing with 13h at once.
constexpr long JOURNAL_WRITE_PROTECTED = 0x13 << 8 | 0x5B;
// Function 60h, which gives the file's full name, failing with 03h: the
// file has no journal's name.
constexpr long NO_FULL_NAME = 0x03 << 8 | 0x60;
// HOLE refusing, as MS-DOS does, to remove or write a read-only file.
constexpr long READ_ONLY_AS_MS_DOS = 0x10000;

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
