// piece_value: a date's field read from its two characters.
#include "roller/date_roll.h"

#include <gtest/gtest.h>

namespace {

TEST(PieceValue, ReadsTwoCharactersAtMost) {
  const struct {
    const char* line;
    int position;
    int value;
  } cases[] = {
      {"123189\n", 0, 12}, {"123189\n", 2, 31}, {"123189\n", 4, 89},
      {"1231\n", 4, 0},    {"12\n", 4, 0},      {"", 2, 0},
      {"1\n", 0, 1},       {" 7", 0, 7},        {"+7", 0, 7},
      {"-7", 0, -7},       {"- 7", 0, 0},       {"+-", 0, 0},
      {"\n5", 0, 0},       {"\v5", 0, 0},       // only spaces and tabs are skipped
      {"1234567", 4, 56},  {"12x4", 2, 0},      {"7x", 0, 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(piece_value(c.line, c.position), c.value)
        << '"' << c.line << "\" at " << c.position;
}

}  // namespace
