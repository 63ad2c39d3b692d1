// is_blank: a line of spaces and tabs up to its line end.
#include "text/text_routines.h"

#include <gtest/gtest.h>

namespace {

TEST(IsBlank, OnlySpaceAndTabToCarriageReturn) {
  const struct {
    const char* text;
    int blank;
  } cases[] = {
      {"", 1},      {"\n", 1},    {" \t\n\v\f\r", 1}, {"  x ", 0}, {"0", 0},
      {".", 0},     {"\x08", 0},  {"\x0E", 0},        {"\x1A", 0}, {" \xA0", 0},
      {"\xFF", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(is_blank(c.text), c.blank) << c.text;
}

}  // namespace
