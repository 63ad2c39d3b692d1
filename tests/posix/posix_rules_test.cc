// The POSIX rules on their own: the failure each error is, the rights of
// a file's owning group, and the journals a run trusts.
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <initializer_list>
#include <vector>

#include "platform/posix/posix_rules.h"

namespace {

// Errors that mean no room, a refusal or a name taken; anything else is
// another failure, which stops the run.
TEST(PosixRules, FailureOfEachError) {
  const struct {
    int error;
    failure_kind kind;
  } cases[] = {
      {ENOSPC, FAILURE_NO_ROOM},  {EDQUOT, FAILURE_NO_ROOM},    {EFBIG, FAILURE_NO_ROOM},
      {EACCES, FAILURE_REFUSED},  {EPERM, FAILURE_REFUSED},     {EROFS, FAILURE_REFUSED},
      {ENAMETOOLONG, FAILURE_REFUSED}, {EEXIST, FAILURE_NAME_TAKEN}, {EIO, FAILURE_OTHER},
      {EINTR, FAILURE_OTHER},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of(c.error), c.kind) << c.error;
}

// Who may have written a journal, against an event file of owner 1000,
// group 100: the rule every run applies, whoever runs.
TEST(PosixRules, TrustedJournal) {
  constexpr unsigned long OWNER = 1000, GROUP = 100, OTHER = 2000, OTHER_GROUP = 200;
  const struct {
    const char* name;
    file_status journal;
    unsigned long event_mode;
    bool trusted;
  } cases[] = {
      {"the owner's", {OWNER, GROUP, 0644, 1, false}, 0644, true},
      {"the superuser's", {0, 0, 0644, 1, false}, 0644, true},
      {"another user's", {OTHER, GROUP, 0644, 1, false}, 0644, false},
      {"another user's beside a file everyone may write", {OTHER, OTHER_GROUP, 0606, 1, false},
       0666, true},
      {"a second link", {OWNER, GROUP, 0644, 2, false}, 0644, false},
      {"writable by a group that may not write the file", {OWNER, GROUP, 0664, 1, false}, 0644,
       false},
      {"writable by its group, the file's", {OWNER, GROUP, 0664, 1, false}, 0664, true},
      {"writable by another group", {OWNER, OTHER_GROUP, 0664, 1, false}, 0664, false},
      {"writable by everyone", {OWNER, GROUP, 0646, 1, false}, 0644, false},
      {"with an access list", {OWNER, GROUP, 0644, 1, true}, 0644, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trusted_journal(c.journal, OWNER, GROUP, c.event_mode), c.trusted) << c.name;
}

// Returns an access list as the kernel keeps it: entries of a tag, the
// rights and an id.
std::vector<unsigned char> access_list(std::initializer_list<std::array<unsigned, 2>> entries) {
  std::vector<unsigned char> list{2, 0, 0, 0};
  for (const auto& [tag, rights] : entries) {
    const unsigned char entry[8] = {static_cast<unsigned char>(tag), 0,
                                    static_cast<unsigned char>(rights), 0, 0xFF, 0xFF, 0xFF, 0xFF};
    list.insert(list.end(), entry, entry + 8);
  }
  return list;
}

// The file's own group's rights: its group entry's, as far as the mask
// lets them, never the mask's own.
TEST(PosixRules, OwningGroupRights) {
  constexpr unsigned USER = 0x01, NAMED_USER = 0x02, GROUP = 0x04, MASK = 0x10, OTHERS = 0x20;
  const struct {
    const char* name;
    std::vector<unsigned char> list;
    bool read;
    unsigned rights;
  } cases[] = {
      {"a named user with write, the group reading",
       access_list({{USER, 6}, {NAMED_USER, 6}, {GROUP, 4}, {MASK, 6}, {OTHERS, 4}}), true, 4},
      {"a mask below the group's entry",
       access_list({{USER, 6}, {GROUP, 6}, {MASK, 4}, {OTHERS, 4}}), true, 4},
      {"no mask", access_list({{USER, 6}, {GROUP, 6}, {OTHERS, 4}}), true, 6},
      {"no group entry", access_list({{USER, 6}, {OTHERS, 4}}), false, 0},
      {"another version", {3, 0, 0, 0}, false, 0},
      {"cut short", {2, 0, 0, 0, 4, 0}, false, 0},
  };
  for (const auto& c : cases) {
    unsigned rights = 99;
    EXPECT_EQ(owning_group_rights(c.list.data(), c.list.size(), rights), c.read) << c.name;
    if (c.read) {
      EXPECT_EQ(rights, c.rights) << c.name;
    }
  }
}

}  // namespace
