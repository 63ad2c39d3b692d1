// DAYTURN.COM in memory blocks of chosen sizes. HOLE.COM, built beside
// it, leaves it a block of a given size below a block filled with a
// known byte, runs it there and tells what changed: the program must
// run in any block that holds its image, its zeroed data and its stack,
// refuse a smaller one without touching the file, and never write past
// its block.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "dos/dos_session.h"
#include "dos/hole_report.h"
#include "support/event_runs.h"
#include "support/program_runner.h"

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

const char TWO_OUTPUT[] = "010190\n is now 010290\n063089\n is now 070189\nNormal Exit\n";

// The last line of a program's output, without its line end.
std::string last_line(std::string output) {
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output.substr(output.find_last_of('\n') + 1);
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

}  // namespace
