// The rules of a journal's access list on tables of entries: what a new
// journal's list lets each one do, and which found journals are trusted.
// Wine keeps no access lists of its own, so these are the tests of them.
#include "platform/windows/journal_access.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr BYTE ALLOW = ACCESS_ALLOWED_ACE_TYPE;
constexpr BYTE DENY = ACCESS_DENIED_ACE_TYPE;
constexpr BYTE INHERITED = INHERITED_ACE;
constexpr DWORD LOW = SECURITY_MANDATORY_LOW_RID;
constexpr DWORD MEDIUM = SECURITY_MANDATORY_MEDIUM_RID;
constexpr DWORD HIGH = SECURITY_MANDATORY_HIGH_RID;
// What opening a file to read and write asks for.
constexpr ACCESS_MASK READ_WRITE = FILE_GENERIC_READ | FILE_GENERIC_WRITE;

// Returns true when list grants who every right of wanted, entry by entry
// in order as Windows decides: a right is settled by the first entry that
// names it for who or for everyone.
bool grants(const std::vector<access_entry>& list, access_who who, ACCESS_MASK wanted) {
  ACCESS_MASK granted = 0;
  ACCESS_MASK denied = 0;
  for (const access_entry& entry : list) {
    if ((entry.flags & INHERIT_ONLY_ACE) || (entry.who != who && entry.who != WHO_EVERYONE))
      continue;
    if (entry.type == ALLOW) granted |= entry.mask & ~denied;
    if (entry.type == DENY) denied |= entry.mask & ~granted;
  }
  return (granted & wanted) == wanted;
}

// The event file's list as given, or no list at all.
struct event_list {
  std::vector<access_entry> entries;
  bool present = true;
};

// A new journal's list lets the event file's owner, who made it, open it
// to write whatever the event file's list refuses others; lets those who
// may read the event file read it, and no one else write it.
TEST(JournalAccess, NewJournalsList) {
  const struct {
    const char* what;
    event_list event;
    access_who who;
    ACCESS_MASK wanted;
    bool granted;
  } cases[] = {
      // An inherited refusal of writing, overridden by an explicit grant:
      // copied first and whole, it refused SYNCHRONIZE to the owner too.
      {"owner under an inherited refusal of writing",
       {{{ALLOW, 0, FILE_ALL_ACCESS, WHO_EVENT_OWNER, 0},
         {DENY, INHERITED, FILE_GENERIC_WRITE, WHO_EVERYONE, 0},
         {ALLOW, INHERITED, FILE_GENERIC_READ, WHO_EVERYONE, 0}}},
       WHO_EVENT_OWNER, READ_WRITE, true},
      {"a reader under an inherited refusal of writing",
       {{{ALLOW, 0, FILE_ALL_ACCESS, WHO_EVENT_OWNER, 0},
         {DENY, INHERITED, FILE_GENERIC_WRITE, WHO_EVERYONE, 0},
         {ALLOW, INHERITED, FILE_GENERIC_READ, WHO_EVERYONE, 0}}},
       WHO_OTHER, FILE_GENERIC_READ, true},
      {"owner refused even reading",
       {{{DENY, 0, GENERIC_ALL, WHO_EVENT_OWNER, 0}, {ALLOW, 0, FILE_ALL_ACCESS, WHO_EVENT_OWNER, 0}}},
       WHO_EVENT_OWNER, READ_WRITE, true},
      // GENERIC_ALL refuses reading too: the journal's list keeps it.
      {"one refused everything",
       {{{DENY, 0, GENERIC_ALL, WHO_OTHER, 0}, {ALLOW, 0, FILE_GENERIC_READ, WHO_EVERYONE, 0}}},
       WHO_OTHER, FILE_READ_DATA, false},
      {"one refused everything, inherited",
       {{{DENY, INHERITED, GENERIC_ALL, WHO_OTHER, 0},
         {ALLOW, INHERITED, FILE_GENERIC_READ, WHO_EVERYONE, 0}}},
       WHO_OTHER, FILE_READ_DATA, false},
      {"one refused reading", 
       {{{DENY, 0, FILE_GENERIC_READ, WHO_OTHER, 0}, {ALLOW, 0, FILE_GENERIC_READ, WHO_EVERYONE, 0}}},
       WHO_OTHER, FILE_READ_DATA, false},
      {"one refused reading on a condition",
       {{{ACCESS_DENIED_CALLBACK_ACE_TYPE, 0, GENERIC_READ, WHO_OTHER, 0},
         {ALLOW, 0, FILE_GENERIC_READ, WHO_EVERYONE, 0}}},
       WHO_OTHER, FILE_READ_DATA, false},
      {"an explicit grant ahead of an inherited refusal",
       {{{ALLOW, 0, FILE_GENERIC_READ, WHO_OTHER, 0},
         {DENY, INHERITED, FILE_GENERIC_READ, WHO_EVERYONE, 0}}},
       WHO_OTHER, FILE_GENERIC_READ, true},
      {"one who may write the event file", {{{ALLOW, 0, FILE_ALL_ACCESS, WHO_OTHER, 0}}},
       WHO_OTHER, FILE_WRITE_DATA, false},
      {"one who may write the event file, reading", {{{ALLOW, 0, GENERIC_ALL, WHO_OTHER, 0}}},
       WHO_OTHER, FILE_GENERIC_READ, true},
      {"a grant only for the files of a folder",
       {{{ALLOW, INHERIT_ONLY_ACE, FILE_GENERIC_READ, WHO_OTHER, 0}}}, WHO_OTHER, FILE_READ_DATA,
       false},
      {"a conditional grant", {{{ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, GENERIC_READ, WHO_OTHER, 0}}},
       WHO_OTHER, FILE_READ_DATA, false},
      // No list lets everyone do everything: the journal lets everyone read.
      {"no list: the maker", {{}, false}, WHO_MAKER, FILE_ALL_ACCESS, true},
      {"no list: anyone reading", {{}, false}, WHO_OTHER, FILE_GENERIC_READ, true},
      {"no list: anyone writing", {{}, false}, WHO_OTHER, FILE_WRITE_DATA, false},
      {"the system", {{{DENY, 0, GENERIC_ALL, WHO_EVERYONE, 0}}}, WHO_SYSTEM, FILE_ALL_ACCESS, true},
  };
  for (const auto& c : cases) {
    std::vector<access_entry> made(ACCESS_ENTRIES_MAX);
    const access_list event{c.event.entries.data(), c.event.entries.size(), c.event.present};
    const std::size_t count = journal_entries(event, true, made.data(), made.size());
    ASSERT_GT(count, 0u) << c.what;
    made.resize(count);
    EXPECT_EQ(grants(made, c.who, c.wanted), c.granted) << c.what;
    // Its maker, the event file's owner, finds it trusted.
    for (access_entry& entry : made) {
      if (entry.who == WHO_MAKER) entry.who = WHO_EVENT_OWNER;
    }
    EXPECT_TRUE(journal_trusted(WHO_EVENT_OWNER, {made.data(), made.size(), true}, MEDIUM, MEDIUM))
        << c.what;
  }
}

// A list too long for the journal is no list; one that fills it to the
// last entry is whole. Nothing is written past the room given.
TEST(JournalAccess, ListThatDoesNotFit) {
  std::vector<access_entry> event(ACCESS_ENTRIES_MAX, {ALLOW, 0, FILE_GENERIC_READ, WHO_OTHER, 0});
  std::vector<access_entry> made(ACCESS_ENTRIES_MAX);
  EXPECT_EQ(journal_entries({event.data(), event.size(), true}, true, made.data(), made.size()), 0u);

  // The owner's, the maker's and the system's entries, then one for each
  // of the event file's grants.
  const access_entry untouched{0x7f, 0, 0, WHO_OTHER, 0};
  const struct {
    std::size_t grants;
    std::size_t capacity;
    std::size_t count;  // 0: does not fit
  } cases[] = {
      {5, 8, 8}, {5, 7, 0}, {5, 9, 8}, {0, 3, 3}, {0, 2, 0},
      {ACCESS_ENTRIES_MAX - 3, ACCESS_ENTRIES_MAX, ACCESS_ENTRIES_MAX},
      {ACCESS_ENTRIES_MAX - 2, ACCESS_ENTRIES_MAX, 0},
  };
  for (const auto& c : cases) {
    std::vector<access_entry> list(c.grants, {ALLOW, 0, FILE_GENERIC_READ, WHO_OTHER, 0});
    std::vector<access_entry> room(c.capacity + 1, untouched);
    EXPECT_EQ(journal_entries({list.data(), list.size(), true}, true, room.data(), c.capacity),
              c.count)
        << c.grants << " grants, room for " << c.capacity;
    EXPECT_EQ(room[c.capacity].type, untouched.type)
        << c.grants << " grants, room for " << c.capacity << ": written past the room";
  }
}

// A found journal is trusted only where no one but those who could write
// the event file can have written it.
TEST(JournalAccess, FoundJournalsTrust) {
  const access_entry owner_all{ALLOW, 0, FILE_ALL_ACCESS, WHO_EVENT_OWNER, 0};
  const access_entry system_all{ALLOW, 0, FILE_ALL_ACCESS, WHO_SYSTEM, 0};
  const struct {
    const char* what;
    access_who owner;
    std::vector<access_entry> entries;
    bool present;
    DWORD journal_level;
    DWORD event_level;
    bool trusted;
  } cases[] = {
      {"a run's own", WHO_EVENT_OWNER,
       {owner_all, system_all, {ALLOW, 0, FILE_GENERIC_READ, WHO_EVERYONE, 0}}, true, MEDIUM,
       MEDIUM, true},
      {"owned by the administrators", WHO_ADMINISTRATORS,
       {{ALLOW, 0, FILE_ALL_ACCESS, WHO_ADMINISTRATORS, 0}}, true, MEDIUM, MEDIUM, true},
      {"owned by another", WHO_OTHER, {owner_all}, true, MEDIUM, MEDIUM, false},
      {"another may write", WHO_EVENT_OWNER, {owner_all, {ALLOW, 0, FILE_WRITE_DATA, WHO_OTHER, 0}},
       true, MEDIUM, MEDIUM, false},
      {"everyone may remove", WHO_EVENT_OWNER, {owner_all, {ALLOW, 0, DELETE, WHO_EVERYONE, 0}},
       true, MEDIUM, MEDIUM, false},
      {"another may change its list", WHO_EVENT_OWNER, {{ALLOW, 0, WRITE_DAC, WHO_OTHER, 0}}, true,
       MEDIUM, MEDIUM, false},
      {"another may write only files made inside", WHO_EVENT_OWNER,
       {owner_all, {ALLOW, INHERIT_ONLY_ACE, GENERIC_ALL, WHO_OTHER, 0}}, true, MEDIUM, MEDIUM, true},
      {"another is refused writing", WHO_EVENT_OWNER,
       {{DENY, 0, GENERIC_ALL, WHO_OTHER, 0}, owner_all}, true, MEDIUM, MEDIUM, true},
      // A refusal on object types, plain or on a condition, only takes
      // rights away.
      {"another is refused on object types", WHO_EVENT_OWNER,
       {{ACCESS_DENIED_OBJECT_ACE_TYPE, 0, GENERIC_ALL, WHO_OTHER, 0}, owner_all}, true, MEDIUM,
       MEDIUM, true},
      {"another is refused on object types and a condition", WHO_EVENT_OWNER,
       {{ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE, 0, GENERIC_ALL, WHO_OTHER, 0}, owner_all}, true,
       MEDIUM, MEDIUM, true},
      {"another is refused on a condition", WHO_EVENT_OWNER,
       {{ACCESS_DENIED_CALLBACK_ACE_TYPE, 0, GENERIC_ALL, WHO_OTHER, 0}, owner_all}, true, MEDIUM,
       MEDIUM, true},
      // A grant on a condition or on object types may give anyone anything.
      {"a conditional grant", WHO_EVENT_OWNER,
       {owner_all, {ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, FILE_GENERIC_READ, WHO_EVENT_OWNER, 0}},
       true, MEDIUM, MEDIUM, false},
      {"a grant on object types", WHO_EVENT_OWNER,
       {owner_all, {ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, FILE_GENERIC_READ, WHO_OTHER, 0}}, true,
       MEDIUM, MEDIUM, false},
      {"an entry of a kind not known", WHO_EVENT_OWNER, {owner_all, {0x7f, 0, 0, WHO_OTHER, 0}},
       true, MEDIUM, MEDIUM, false},
      {"no list", WHO_EVENT_OWNER, {}, false, MEDIUM, MEDIUM, false},
      {"an empty list", WHO_EVENT_OWNER, {}, true, MEDIUM, MEDIUM, true},
      // What a program of low integrity of the same user makes.
      {"made at low integrity", WHO_EVENT_OWNER, {owner_all}, true, LOW, MEDIUM, false},
      {"a high file's journal at medium", WHO_EVENT_OWNER, {owner_all}, true, MEDIUM, HIGH, false},
      {"a high file's journal at high", WHO_EVENT_OWNER, {owner_all}, true, HIGH, HIGH, true},
      {"a low file's journal at medium", WHO_EVENT_OWNER, {owner_all}, true, MEDIUM, LOW, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(journal_trusted(c.owner, {c.entries.data(), c.entries.size(), c.present},
                              c.journal_level, c.event_level),
              c.trusted)
        << c.what;
  }
}

}  // namespace
