// remove_text and remove_all_text: the first match, or every one, taken
// out of a text in place.
#include "text/text_routines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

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

}  // namespace
