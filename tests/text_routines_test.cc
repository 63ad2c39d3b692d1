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

struct remove_case {
  const char* pattern;
  const char* text;
  const char* first_removed;  // after remove_text; nullptr when it finds nothing
  const char* all_removed;    // after remove_all_text; nullptr likewise
};

TEST(RemoveText, FirstAndEveryMatch) {
  const remove_case cases[] = {
      {"/", "12/31/89", "1231/89", "123189"},
      {"/", "123189", nullptr, nullptr},
      {"/", "///", "//", ""},
      {"ab", "aabb", "ab", "ab"},  // the ab formed by a removal is not searched again
      {"ab", "xABabAb", "xabAb", "x"},
      {"abc", "ab", nullptr, nullptr},
  };
  for (const remove_case& c : cases) {
    std::string first = c.text;
    std::string all = c.text;
    char* first_result = remove_text(c.pattern, first.data());
    char* all_result = remove_all_text(c.pattern, all.data());
    if (c.first_removed) {
      EXPECT_EQ(first_result, first.data()) << c.text;
      EXPECT_STREQ(first.c_str(), c.first_removed);
    } else {
      EXPECT_EQ(first_result, nullptr) << c.text;
      EXPECT_STREQ(first.c_str(), c.text);
    }
    if (c.all_removed) {
      EXPECT_EQ(all_result, all.data()) << c.text;
      EXPECT_STREQ(all.c_str(), c.all_removed);
    } else {
      EXPECT_EQ(all_result, nullptr) << c.text;
      EXPECT_STREQ(all.c_str(), c.text);
    }
  }
}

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
