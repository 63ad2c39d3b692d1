// same_text_folded: two texts compared with ASCII letters folded.
#include "text/text_routines.h"

#include <gtest/gtest.h>

namespace {

// Names on file systems that ignore case match whatever the case of their
// ASCII letters, and only of those.
TEST(SameTextFolded, FoldsOnlyAsciiLetters) {
  const struct {
    const char* a;
    const char* b;
    int same;
  } cases[] = {
      {"WEEK.EVT", "week.evt", 1}, {"Week.Evt", "wEEK.eVT", 1}, {"", "", 1},
      {"WEEK.EVT", "WEEK.EV", 0},  {"WEEK", "WEEK.", 0},        {"[", "{", 0},
      {"@", "`", 0},               {"\xC4", "\xE4", 0},          {"\xC4", "\xC4", 1},
      // Both ends of the alphabet fold, and the bytes just beyond do not.
      {"AZ", "az", 1},             {"Az", "aZ", 1},              {"Z", "[", 0},
      {"z", "{", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_text_folded(c.a, c.b), c.same) << c.a << " and " << c.b;
    EXPECT_EQ(same_text_folded(c.b, c.a), c.same) << c.b << " and " << c.a;
  }
  EXPECT_EQ(fold_case(L'W'), L'w');
  EXPECT_EQ(fold_case(L'\u00C4'), L'\u00C4');
}

}  // namespace
