// The event file's codec: DOS text decoded into the twelve entries up to
// the data's end, and what it refuses.
#include "roller/event_file.h"

#include <gtest/gtest.h>

#include <string>

#include "roller/file_copy.h"
#include "support/event_runs.h"
#include "support/memory_disk.h"

namespace {

using namespace std::string_literals;

// Returns the entries before, the given lines, and the entries after, so
// that the lines are those of entry number entry (from 1).
std::string with_entry(int entry, const std::string& lines) {
  return entries(entry - 1, "010190") + lines +
         entries(EVENT_COUNT - entry, "010190");
}

struct load_case {
  const char* name;
  std::string bytes;
  load_status status;
  int line;
  // A line too long: its characters, its line end not counted, and the
  // most its field takes.
  int length = 0;
  int limit = 0;
};

TEST(LoadEvents, RefusesWhatWouldShiftADateAndWhatIsNotText) {
  const std::string long39(39, 'x');
  const std::string long40(40, 'x');
  const load_case cases[] = {
      {"date of ten characters", with_entry(1, "12/31/1989\r\nS\r\nL\r\n"),
       LOAD_LINE_TOO_LONG, 1, 10, 9},
      {"date of nine and a line end", with_entry(1, "12/31/189\r\nS\r\nL\r\n"),
       LOAD_DONE, 0},
      {"second line of six", with_entry(2, "010190\r\nABCDEF\r\nL\r\n"),
       LOAD_LINE_TOO_LONG, 5, 6, 5},
      {"second line of twelve", "010190\r\nA short line\r\nL\r\n", LOAD_LINE_TOO_LONG, 2, 12, 5},
      {"a CR before a CR LF is a character", "010190\r\nABCDE\r\r\nL\r\n", LOAD_LINE_TOO_LONG, 2,
       6, 5},
      {"a line too long to the data's end", "010190\r\nABCDEFGH", LOAD_LINE_TOO_LONG, 2, 8, 5},
      {"a line too long to a Ctrl-Z", "010190\r\nABCDEFGH\x1A\r\n", LOAD_LINE_TOO_LONG, 2, 8, 5},
      {"second line of five", with_entry(2, "010190\r\nABCDE\r\nL\r\n"), LOAD_DONE, 0},
      {"lone CR fills the second line", with_entry(1, "010190\r\nABCDE\rX\r\nL\r\n"),
       LOAD_LINE_TOO_LONG, 2, 7, 5},
      {"third line of forty", with_entry(11, "010190\r\nS\r\n" + long40 + "\r\n"),
       LOAD_LINE_TOO_LONG, 33, 40, 39},
      {"third line of 39", with_entry(11, "010190\r\nS\r\n" + long39 + "\r\n"),
       LOAD_DONE, 0},
      {"twelfth date too long", with_entry(12, "12/31/1989\r\nS\r\nL\r\n"),
       LOAD_LINE_TOO_LONG, 34, 10, 9},
      {"twelfth entry's last lines may overflow",
       with_entry(12, "010190\r\nABCDEFGH\r\n" + long40 + long40 + "\r\n"), LOAD_DONE, 0},
      {"LF line ends count lines", entries(1, "010190", "\n") + "010190\nABCDEFG\n",
       LOAD_LINE_TOO_LONG, 5, 7, 5},
      {"NUL in a line", with_entry(2, "010190\r\nS\r\nlo\0ng\r\n"s), LOAD_LINE_NOT_TEXT, 6},
      {"NUL in the twelfth third line", with_entry(12, "010190\r\nS\r\n\0\r\n"s),
       LOAD_LINE_NOT_TEXT, 36},
      {"NUL after the entries", entries(12, "010190") + "\0"s, LOAD_DONE, 0},
      {"NUL after a Ctrl-Z", "010190\r\n\x1A\0"s, LOAD_DONE, 0},
      {"NUL past what the last field takes",
       with_entry(12, "010190\r\nS\r\n" + long40 + "\0\r\n"s), LOAD_DONE, 0},
      {"full line where the data ends", "010190\r\nABCDEF", LOAD_DONE, 0},
      {"full line before a Ctrl-Z", "010190\r\nABCDEF\x1A\r\n", LOAD_DONE, 0},
      {"full line before a lone CR", "010190\r\nABCDEF\r", LOAD_LINE_TOO_LONG, 2, 7, 5},
  };
  for (const load_case& c : cases) {
    event_table table{};
    event_layout layout{};
    load_result result = load_events(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                     c.bytes.size(), table, layout);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.line, c.line) << c.name;
    if (c.status == LOAD_LINE_TOO_LONG) {
      EXPECT_EQ(result.length, c.length) << c.name;
      EXPECT_EQ(result.limit, c.limit) << c.name;
    }
  }
}

TEST(LoadEvents, DecodesDosTextUpToTheDataEnd) {
  memory_disk disk("12/31/89\r\nA\rB\nx\r\r\n0101\x1A" "90\r\nrest\x1A");
  event_head head{};
  ASSERT_TRUE(read_event_head(disk.event_file(), head));
  event_table table{};
  event_layout layout{};
  ASSERT_EQ(load_events(head.bytes, head.length, table, layout).status, LOAD_DONE);
  EXPECT_STREQ(table[0].date_line, "123189\n");
  EXPECT_STREQ(table[0].short_line, "A\rB\n");  // a lone CR is a character
  EXPECT_STREQ(table[0].long_line, "x\r\n");
  EXPECT_STREQ(table[1].date_line, "0101");  // the data ends at the Ctrl-Z
  EXPECT_STREQ(table[1].short_line, "\n");
  EXPECT_STREQ(table[11].long_line, "\n");
  EXPECT_EQ(layout.consumed, 22u);  // the rest starts at the Ctrl-Z
  EXPECT_EQ(head.data_size, 31);    // the final Ctrl-Z is not data
  EXPECT_EQ(layout.padding_from, 4);
}

// A CR that is the data's last byte is an ordinary character: the byte
// that may follow it in memory, past the data, is never read.
TEST(LoadEvents, ALoneCrAtTheEndIsACharacter) {
  // The '\n' after the data stands where a read past its end would find it.
  const std::string memory = "010190\r\nAB\r\n";
  const std::size_t size = memory.size() - 1;
  event_table table{};
  event_layout layout{};
  ASSERT_EQ(load_events(reinterpret_cast<const unsigned char*>(memory.data()), size, table, layout)
                .status,
            LOAD_DONE);
  EXPECT_STREQ(table[0].short_line, "AB\r");
  EXPECT_EQ(layout.consumed, size);
  EXPECT_EQ(layout.padding_from, 2);
}

}  // namespace
