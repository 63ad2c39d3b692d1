#include "text/text_routines.h"

#include <gtest/gtest.h>

#include <cstring>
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

struct remove_case {
  const char* pattern;
  const char* text;
  const char* first_removed;  // after remove_text; nullptr when it finds nothing
  const char* all_removed;    // after remove_all_text; nullptr likewise
};

// Checks that a removal returned the text it changed and left expected in
// it, or returned nullptr and changed nothing when expected is nullptr.
void expect_removal(const char* result, const std::string& text,
                    const char* original, const char* expected) {
  if (expected) {
    EXPECT_EQ(result, text.data()) << original;
    EXPECT_EQ(text, expected) << original;
  } else {
    EXPECT_EQ(result, nullptr) << original;
    EXPECT_EQ(text, original);
  }
}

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
    const char* first_result = remove_text(c.pattern, first.data());
    const char* all_result = remove_all_text(c.pattern, all.data());
    // The routines work on terminated text: drop what follows the terminator.
    first.resize(std::strlen(first.c_str()));
    all.resize(std::strlen(all.c_str()));
    expect_removal(first_result, first, c.text, c.first_removed);
    expect_removal(all_result, all, c.text, c.all_removed);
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
