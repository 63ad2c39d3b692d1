// The rules of a journal's access list, apart from the security calls:
// each entry of a list as a plain record, so that what a new journal's
// list holds and whether a found journal is trusted are decided on tables
// of entries alone.
#ifndef DAYTURN_PLATFORM_WINDOWS_JOURNAL_ACCESS_H
#define DAYTURN_PLATFORM_WINDOWS_JOURNAL_ACCESS_H

#include <windows.h>

#include <cstddef>

// Whom an entry names, as far as the rules care.
enum access_who : unsigned char {
  WHO_EVENT_OWNER,     // the event file's owner
  WHO_MAKER,           // the owner this process gives the files it makes
  WHO_SYSTEM,          // the operating system
  WHO_ADMINISTRATORS,  // the Administrators group
  WHO_EVERYONE,        // the Everyone group
  WHO_OTHER,           // anyone else
};

// One entry of an access list: its type and flags as in its header
// (ACCESS_ALLOWED_ACE_TYPE, INHERIT_ONLY_ACE, ...), the rights it grants or
// denies, whom it names and, for an entry of a new journal's list copied
// from the event file's, the place of the entry it comes from.
struct access_entry {
  BYTE type;
  BYTE flags;
  ACCESS_MASK mask;
  access_who who;
  WORD source;
};

// An access list as its entries; present is false for a file with no list
// at all, which lets everyone do everything.
struct access_list {
  const access_entry* entries;
  std::size_t count;
  bool present;
};

// The most entries a list holds: 64 KiB of list, 16 bytes an entry at the
// least.
inline constexpr std::size_t ACCESS_ENTRIES_MAX = 4096;

// The entries of a new journal's list, made from the event file's, into
// made; returns their count, or 0 where they do not fit. Full rights for
// the event file's owner (where owner_known), the maker and the system
// come first, so that no refusal of the event file's keeps them out of
// their own journal; then each refusal of the event file's, cut to the
// rights of reading its data, so that whoever may not read the file may
// not read its journal; then each plain grant's rights of reading. A file
// with no list gives everyone the rights of reading.
std::size_t journal_entries(const access_list& event, bool owner_known, access_entry* made,
                            std::size_t capacity);

// Returns true when a found journal can have been written only by whoever
// could have written the event file: its owner is such a one, its list
// grants no right of changing it to anyone else, holds no grant of a kind
// these rules do not know (a conditional grant, a grant on object types),
// and its integrity level, a mandatory label's RID
// (SECURITY_MANDATORY_MEDIUM_RID where it has no label), is at least the
// event file's.
bool journal_trusted(access_who owner, const access_list& journal, DWORD journal_level,
                     DWORD event_level);

// The rights that change a file's bytes, its access list or its owner, or
// remove it.
inline constexpr ACCESS_MASK WRITE_RIGHTS = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC |
                                            WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL;

#endif
