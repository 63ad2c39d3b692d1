// The event file's rewrite as one transaction. A run first recovers: a
// complete journal that a run cut short left beside the file puts the file
// back. It reads the head of the file, and once the new entries are known
// it begins the rewrite, which journals the bytes the rewrite will change
// unless storage makes the rewrite whole by itself; it rewrites the file
// and syncs it; then it commits, which writes the journal's retired header
// over its own, syncs it and removes the journal, or, where the rewrite
// failed, rolls back, which puts the file back from the journal. So after a kill or a power loss at any
// moment the next run finds the old file or the new one, never a mix.
#ifndef DAYTURN_ROLLER_REWRITE_H
#define DAYTURN_ROLLER_REWRITE_H

#include <cstddef>

#include "roller/file_services.h"
#include "roller/rollback_journal.h"

// A rewrite of the event file: the new entries written over its start,
// followed by the bytes the load did not consume up to the end of the
// data, the file ending right behind them.
struct rewrite_plan {
  const unsigned char* entries;
  std::size_t entries_size;
  file_offset rest_at;    // where the bytes after the entries begin now
  file_offset rest_end;   // where they end: the end of the data
  file_offset file_size;  // the file's size now
};

enum recovery_result {
  RECOVERY_DONE,          // the file is as a complete run or no run left it
  RECOVERY_READ_FAILED,   // a journal cannot be read, or its state known
  RECOVERY_WRITE_FAILED,  // the file could not be put back
  RECOVERY_IN_DOUBT,      // a file at a journal's name leaves it unsure
                          // whether the file is a rewrite cut short; the
                          // run stops before any byte changes
};

// What stands at the journal's name once the run has looked.
enum journal_name_state {
  NAME_FREE,        // nothing, or nothing the run must keep clear of
  NAME_LEFTOVER,    // a journal of this program that undoes nothing and
                    // could not be removed: the rewrite writes over it
  NAME_NOT_REGULAR, // a folder, a link or a device
  NAME_FOREIGN,     // the journal of a file of another name
  NAME_OTHER_FILE,  // a file no run of this program can have left
};

// How a rewrite is kept whole, as decided before any byte is written.
enum rewrite_protection {
  PROTECT_WHOLE_WRITE,  // one write that storage makes whole
  PROTECT_JOURNAL,      // a journal of what it changes, written first
  PROTECT_NONE,         // no journal can be made for this file
  PROTECT_STOP,         // the run stops before any byte changes
};

// What a run's rewrite keeps for the run, in the run's static state for
// its size.
struct rewrite_state {
  // The journal's name for the run's event file, and the name an earlier
  // version of the program gave it, where they differ.
  char journal_name[FULL_NAME_SIZE];
  char previous_name[FULL_NAME_SIZE];
  // What judging a journal found, and the name it tells as a full name,
  // for a journal that names the file in another case.
  journal_finding found;
  char named[FULL_NAME_SIZE];
  journal_name_text own;
  // The words of the last failure, kept while later calls fail in turn.
  char failure_words[256];
  // A line's text put together from a name and words.
  char words[FULL_NAME_SIZE + 256];
};

// One rewrite of the locked event file, journaled beside it where a
// journal is needed and can be named. What goes wrong, and a rewrite that
// goes without a journal, are told on the error stream, naming the file.
class rewrite_transaction {
 public:
  rewrite_transaction(file_system& files, locked_file& event, rewrite_state& state);

  // Acts on what stands at the journal's name, and at the name an earlier
  // version gave it: a complete journal written for this file puts its
  // saved bytes back, syncs the file and is retired, and the run says so;
  // a journal of this program that undoes nothing (retired, cut short,
  // empty) is removed, and where it cannot be, written over later. One of
  // another version, one someone else may have written, and one that no
  // run of this version writes are left, and the run must stop; anything
  // else is left alone, and keeps the rewrite from taking the name.
  recovery_result recover();

  // Returns the journal's name, or nullptr where the file can have none.
  const char* journal_name() const { return path_; }

  // Rewrites the event file as plan says: room for a longer file first, so
  // that a full disk or a size limit stops the rewrite before any byte has
  // changed, then the rest moved into place, the entries, the cut and the
  // sync; then the commit. A failed step rolls back. Returns false when any
  // step fails.
  bool rewrite(const rewrite_plan& plan);

 private:
  // Acts on what stands at path, the journal's name, or, where previous
  // is true, the name an earlier version gave it, as recover tells.
  recovery_result recover_at(const char* path, bool previous);
  // Judges the open journal for the event file into the state's finding,
  // under the name the journal tells where that name leads to the file in
  // another case.
  journal_verdict judge();
  // Puts the file back from the open journal at path as found tells, and
  // retires and removes the journal.
  recovery_result play_back(const char* path);

  // Makes ready to change the file as plan says: decides how the rewrite
  // is kept whole, then writes the journal where it needs one. Returns
  // false where the run must stop, the file as it was.
  bool begin(const rewrite_plan& plan);
  // Decides, from what the run knows without writing, how the rewrite is
  // kept whole: a rewrite that would write at or past the file-size limit
  // stops; one that keeps the file's length and is one write that storage
  // makes whole goes as it is; one whose file can have no journal goes
  // without one, why tells why; a file with several names, no room for
  // the journal or something else at its name stops; any other is
  // journaled. Tells why it stops.
  rewrite_protection decide(const rewrite_plan& plan, journal_ranges ranges, const char*& why);
  // Writes the journal of ranges, on storage with its folder entry, before
  // the file changes; where the folder takes no new journal from this
  // user, goes on without one. Returns false, having told why, where the
  // run must stop.
  bool write_first(const rewrite_plan& plan, journal_ranges ranges);
  // Goes on without a journal, for why, once the bytes the rewrite
  // overwrites are sure of their room; the commit says so.
  bool go_without(const rewrite_plan& plan, const char* why);

  // Ends a rewrite whose file is on storage: the journal, if any, is
  // retired, synced and removed; a rewrite that went without one says so
  // and why. Returns false when the journal could not be retired.
  bool commit();
  // Ends a rewrite that failed after it began, having touched the file or
  // not: the file is put back from the journal, if any, and the journal
  // retired; where that fails, the journal stays for the next run. Tells
  // what the file is now.
  void roll_back(bool touched);

  // Retires the open journal at path, cuts it to its header and removes
  // it, closing it; returns false when it could not be retired, which
  // leaves it, closed.
  bool retire(const char* path);
  // Removes the open journal at path, which undoes nothing, closing it;
  // where the journal's own name stays, the name is kept for this run's
  // journal.
  void abandon(const char* path);
  // Closes the open journal, which stays as it is.
  void leave();
  // Opens what the journal's name holds as this run's journal: a
  // leftover of this program, emptied. Returns false, having told why,
  // where the name is not the run's to take.
  bool take_leftover();
  // Makes sure that every byte the rewrite overwrites has its room.
  bool secure(const rewrite_plan& plan);
  // Keeps the file system's words for the last failure in the state's
  // failure words, and returns them.
  const char* keep_failure();
  // Tells that the event file's rewrite stopped for the last failure, and
  // what the file is now.
  void tell_stopped(const char* now);
  // Tells what holds the journal's name, which stops the rewrite.
  void tell_held();
  // Tells on subject that what the run found leaves the file's state
  // unsure: text, then what this run changed.
  void tell_in_doubt(const char* subject, const char* text);

  file_system& files_;
  locked_file& event_;
  rewrite_state& state_;
  const char* path_;      // the journal's name; nullptr where there can be none
  const char* previous_;  // an earlier version's name for it; nullptr: none
  const char* name_;      // the event file's name within its folder
  const char* shown_;     // the event file's name as its user gave it
  disk_file* journal_ = nullptr;
  journal_header header_{};
  journal_name_state held_ = NAME_FREE;
  bool played_back_ = false;  // the recovery put the file back
  // Why the rewrite goes without a journal; nullptr where it has one or
  // needs none.
  const char* unprotected_ = nullptr;
  bool whole_ = false;        // it is one write that storage makes whole
};

#endif
