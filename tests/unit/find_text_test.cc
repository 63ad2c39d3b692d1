// find_text: the first match of a pattern, with ASCII letters folded.
#include "text/text_routines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct find_case {
  const char* pattern;
  const char* text;
  int found;  // position of the match, -1 for none
};

TEST(FindText, FoldsOnlyAsciiLetters) {
  const find_case cases[] = {
      {"ab", "xxAB", 2},      {"ab", "Ab", 0},        {"ab", "aB", 0},
      {"AB", "ab", 0},        {"/", "12/31/89", 2},   {"/", "123189", -1},
      {"abc", "xab", -1},     // the pattern runs past the end of the text
      {"a", "", -1},          {"[", "{", -1},         // no folding beyond A-Z
      {"\xC4", "\xE4", -1},   {"\xC4", "x\xC4", 1},   {"@", "`@", 1},
  };
  for (const find_case& c : cases) {
    std::string text = c.text;
    char* found = find_text(c.pattern, text.data());
    int position = found ? static_cast<int>(found - text.data()) : -1;
    EXPECT_EQ(position, c.found) << c.pattern << " in " << c.text;
  }
}

}  // namespace
