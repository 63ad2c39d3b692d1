#include "platform/windows/journal_access.h"

namespace {

// The rights of reading a file's data, its extended attributes and its
// attributes: all a refusal copied into a journal's list keeps. A refusal
// of writing also refuses SYNCHRONIZE and READ_CONTROL, which every open
// asks for; copied whole, it would keep its user from even opening the
// journal to read it.
constexpr ACCESS_MASK READ_DATA_RIGHTS = FILE_READ_DATA | FILE_READ_EA | FILE_READ_ATTRIBUTES;

// The rights of reading a file, of all a grant gives.
ACCESS_MASK granted_reading(ACCESS_MASK mask) {
  if (mask & (GENERIC_READ | GENERIC_ALL)) return FILE_GENERIC_READ;
  return mask & (READ_DATA_RIGHTS | READ_CONTROL | SYNCHRONIZE);
}

// The rights of reading a file's data, of all a refusal refuses.
ACCESS_MASK refused_reading(ACCESS_MASK mask) {
  if (mask & (GENERIC_READ | GENERIC_ALL)) return READ_DATA_RIGHTS;
  return mask & READ_DATA_RIGHTS;
}

// Returns true for the refusals whose grantee stands where a plain
// refusal's does: plain and conditional.
bool is_refusal(BYTE type) {
  return type == ACCESS_DENIED_ACE_TYPE || type == ACCESS_DENIED_CALLBACK_ACE_TYPE;
}

// Returns true for every kind of refusal, which can only take rights away.
bool takes_away(BYTE type) {
  return is_refusal(type) || type == ACCESS_DENIED_OBJECT_ACE_TYPE ||
         type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

// Returns true for those who could have written the event file.
bool writes_event_file(access_who who) {
  return who == WHO_EVENT_OWNER || who == WHO_SYSTEM || who == WHO_ADMINISTRATORS;
}

}  // namespace

std::size_t journal_entries(const access_list& event, bool owner_known, access_entry* made,
                            std::size_t capacity) {
  std::size_t count = 0;
  auto add = [&](BYTE type, ACCESS_MASK mask, access_who who, std::size_t source) {
    if (count == capacity) return false;
    made[count++] = {type, 0, mask, who, static_cast<WORD>(source)};
    return true;
  };
  if (owner_known && !add(ACCESS_ALLOWED_ACE_TYPE, FILE_ALL_ACCESS, WHO_EVENT_OWNER, 0)) return 0;
  if (!add(ACCESS_ALLOWED_ACE_TYPE, FILE_ALL_ACCESS, WHO_MAKER, 0) ||
      !add(ACCESS_ALLOWED_ACE_TYPE, FILE_ALL_ACCESS, WHO_SYSTEM, 0))
    return 0;
  if (!event.present) return add(ACCESS_ALLOWED_ACE_TYPE, FILE_GENERIC_READ, WHO_EVERYONE, 0) ? count : 0;
  // The event file's entries in their order, which keeps an explicit grant
  // ahead of an inherited refusal as it is there.
  for (std::size_t i = 0; i < event.count; ++i) {
    const access_entry& entry = event.entries[i];
    if (entry.flags & INHERIT_ONLY_ACE) continue;
    ACCESS_MASK rights = 0;
    BYTE type = entry.type;
    if (is_refusal(type)) {
      rights = refused_reading(entry.mask);
      type = ACCESS_DENIED_ACE_TYPE;
    } else if (type == ACCESS_ALLOWED_ACE_TYPE) {
      rights = granted_reading(entry.mask);
    }
    if (rights != 0 && !add(type, rights, entry.who, i)) return 0;
  }
  return count;
}

bool journal_trusted(access_who owner, const access_list& journal, DWORD journal_level,
                     DWORD event_level) {
  // No list at all lets everyone write.
  if (!writes_event_file(owner) || !journal.present || journal_level < event_level) return false;
  for (std::size_t i = 0; i < journal.count; ++i) {
    const access_entry& entry = journal.entries[i];
    if ((entry.flags & INHERIT_ONLY_ACE) || takes_away(entry.type)) continue;
    if (entry.type != ACCESS_ALLOWED_ACE_TYPE) return false;
    if ((entry.mask & WRITE_RIGHTS) && !writes_event_file(entry.who)) return false;
  }
  return true;
}
