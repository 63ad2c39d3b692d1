/*
 * Answers from its arguments alone, with no state kept. The rights parsed out of an access list
 * become the group bits of the mode that the journal check later takes as the event file's.
 */
#include "platform/posix/posix_rules.h"

#include <cerrno>
#include <cstdint>

namespace {

// The access list's layout: a version, then entries of a tag, the rights
// and an id, each number least significant byte first.
constexpr std::uint32_t ACCESS_LIST_VERSION = 2;
constexpr std::size_t ENTRY_SIZE = 8;
constexpr unsigned GROUP_ENTRY = 0x04;  // the file's own group
constexpr unsigned MASK_ENTRY = 0x10;   // what a list lets groups have

unsigned number_at(const unsigned char* at, std::size_t bytes) {
  unsigned value = 0;
  // Runs from the last byte down, so 02 00 00 00 gives 2.
  for (std::size_t i = bytes; i > 0; --i) value = value << 8 | at[i - 1];
  return value;
}

}  // namespace

failure_kind failure_of(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FAILURE_NO_ROOM;
    case EACCES:
    case EPERM:
    case EROFS:
    case ENAMETOOLONG:
      return FAILURE_REFUSED;
    case EEXIST:
      return FAILURE_NAME_TAKEN;
    default:
      return FAILURE_OTHER;
  }
}

bool trusted_journal(const file_status& journal, unsigned long owner, unsigned long group,
                     unsigned long mode) {
  // An event mode of 0644 leaves writers 0200, so a journal of mode 0664 fails on its extra 0020.
  const unsigned long writers = mode & 0222;
  const bool owned = journal.owner == owner || journal.owner == 0 || (writers & 0002) != 0;
  const bool group_kept = (journal.mode & 0020) == 0 || journal.group == group;
  return owned && journal.links == 1 && (journal.mode & 0222 & ~writers) == 0 && group_kept &&
         !journal.listed;
}

bool owning_group_rights(const unsigned char* list, std::size_t size, unsigned& rights) {
  if (size < 4 || (size - 4) % ENTRY_SIZE != 0 || number_at(list, 4) != ACCESS_LIST_VERSION)
    return false;
  bool found = false;
  unsigned group = 0;
  // Stays 07 without a mask entry, leaving the group's bits whole.
  unsigned mask = 07;
  for (std::size_t at = 4; at < size; at += ENTRY_SIZE) {
    const unsigned tag = number_at(list + at, 2);
    const unsigned bits = number_at(list + at + 2, 2) & 07;
    if (tag == GROUP_ENTRY) group = bits, found = true;
    if (tag == MASK_ENTRY) mask = bits;
  }
  // Applied after the loop, so the entries' order does not matter: group 6 under mask 4 gives 4.
  rights = group & mask;
  return found;
}
