// The POSIX services' rules, without a system call: what a failed call's
// error means to the run, who may have written a file found at the
// journal's name, and what an access list grants the file's own group.
#ifndef DAYTURN_PLATFORM_POSIX_POSIX_RULES_H
#define DAYTURN_PLATFORM_POSIX_POSIX_RULES_H

#include <cstddef>

#include "roller/file_services.h"

// Returns what a call that failed with error failed for.
failure_kind failure_of(int error);

// What the trust rule reads of a file's status.
struct file_status {
  unsigned long owner;
  unsigned long group;
  unsigned long mode;   // the permission bits
  unsigned long links;  // the names that lead to it
  bool listed;          // it has an access list beyond its mode
};

// Returns true when journal, found at the journal's name of an event file
// owned by owner and group with permission bits mode (its group's those
// of the owning group), can have been written only by someone who could
// also have written the event file: its owner is the file's or the
// superuser, or everyone may write the file; no other name leads to it;
// it lets no class of users write that may not write the file; it has no
// access list. Whoever runs, the answer is the same.
bool trusted_journal(const file_status& journal, unsigned long owner, unsigned long group,
                     unsigned long mode);

// Reads the access list in the size bytes at list, as the kernel keeps it
// in its extended attribute, and writes into rights the read, write and
// run bits it gives the file's own group: its group entry, as far as the
// mask lets it. Returns false when the list cannot be read.
bool owning_group_rights(const unsigned char* list, std::size_t size, unsigned& rights);

#endif
