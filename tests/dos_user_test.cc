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

TEST(DosMemory, RunsInAnyBlockThatHoldsItAndRefusesASmallerOne) {
  SKIP_UNLESS_DOS();
  const memory_layout layout = read_layout();
  ASSERT_GT(layout.bss_end, 0) << "DAYTURN_TEST_DOS_MAP names DAYTURN.COM's map";
  ASSERT_EQ(layout.need, layout.bss_end + layout.stack_size);
  // DOS gives memory in paragraphs of 16 bytes.
  const long just_enough = (layout.need + 15) / 16 * 16;
  // The manual and the README tell the need to the byte.
  std::string need = std::to_string(just_enough);
  need.insert(need.size() - 3, ",");
  for (const char* text : {"/../../doc/dayturn.mdoc", "/../../README.md"}) {
    EXPECT_NE(read_file(std::string(DAYTURN_TEST_DATA) + text).find("block of " + need + " bytes"),
              std::string::npos)
        << text << " does not give the need of " << need << " bytes";
  }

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
      // The image fits, its zeroed data does not.
      {"K20", 20 * 1024, false, 5, "NOT ENOUGH MEMORY\n"},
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
