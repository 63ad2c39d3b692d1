// The journal's name beside its event file, on each platform.
#include "roller/rollback_journal.h"

#include <gtest/gtest.h>

namespace {

// A journal's name is the whole full name and a suffix that no other
// file's name can take; on DOS, the 8.3 name with its last character a
// tilde.
TEST(JournalPath, FullNameAndSuffixOrATildeForShortNames) {
  const struct {
    const char* full_name;
    const char* suffix;
    const char* journal;  // nullptr: the file gets no journal
    const char* name;     // the name within the folder
  } cases[] = {
      {"/data/WEEK.evt", "-journal", "/data/WEEK.evt-journal", "WEEK.evt"},
      {"/data/WEEK.EVt", "-journal", "/data/WEEK.EVt-journal", "WEEK.EVt"},
      {"\\\\?\\Z:\\data\\sem.\xc3\xa9", "-journal", "\\\\?\\Z:\\data\\sem.\xc3\xa9-journal",
       "sem.\xc3\xa9"},
      {"/data/WEEK.ev~", "-journal", "/data/WEEK.ev~-journal", "WEEK.ev~"},
      {"C:\\WEEK.EVT", nullptr, "C:\\WEEK.EV~", "WEEK.EVT"},
      {"OLD.DIR/WEEK", nullptr, "OLD.DIR/WEE~", "WEEK"},
      {"WEEK.", nullptr, "WEEK~", "WEEK."},
      {"A", nullptr, "~", "A"},
      // Its own journal it cannot be: another last character.
      {"WEEK.EV~", nullptr, "WEEK.EV_", "WEEK.EV~"},
      {"C:\\PLAN~", nullptr, "C:\\PLAN_", "PLAN~"},
      {"data/", "-journal", nullptr, ""},
      {"C:", nullptr, nullptr, ""},
      {"", "-journal", nullptr, ""},
  };
  for (const auto& c : cases) {
    char path[64];
    bool made = journal_path(c.full_name, c.suffix, path, sizeof path);
    EXPECT_EQ(made, c.journal != nullptr) << c.full_name;
    if (made && c.journal) {
      EXPECT_STREQ(path, c.journal) << c.full_name;
    }
    EXPECT_STREQ(name_in_folder(c.full_name), c.name) << c.full_name;
  }
  // The name and its suffix must fit with the terminator.
  char fits[13];
  EXPECT_TRUE(journal_path("WEEK", "-journal", fits, sizeof fits));
  EXPECT_FALSE(journal_path("WEEKS", "-journal", fits, sizeof fits));
  char small[4];
  EXPECT_FALSE(journal_path("WEEK.evt", nullptr, small, sizeof small));
}

}  // namespace
