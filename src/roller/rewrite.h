// The event file's rewrite as one transaction. A run first recovers: a
// complete journal that a run cut short left beside the file puts the file
// back. It reads the head of the file, and once the new entries are known
// it begins the rewrite, which journals the bytes the rewrite will change
// unless storage makes the rewrite whole by itself; it rewrites the file
// and syncs it; then it commits, which zeroes the journal's header and
// removes the journal, or, where the rewrite failed, rolls back, which puts
// the file back from the journal. So after a kill or a power loss at any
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
};

// What stands at the journal's name once the run has looked.
enum journal_name_state {
  NAME_FREE,        // nothing, or nothing the run must keep clear of
  NAME_LEFTOVER,    // a journal of this program that undoes nothing and
                    // could not be removed: the rewrite writes over it
  NAME_NOT_REGULAR, // a folder, a link or a device
  NAME_UNTRUSTED,   // a file someone else may have written
  NAME_FOREIGN,     // the journal of a file of another name
  NAME_OTHER_FILE,  // a file no run of this program can have left
};

// What a run's rewrite keeps for the run, in the run's static state for
// its size.
struct rewrite_state {
  // The journal's name for the run's event file.
  char journal_name[FULL_NAME_SIZE];
  // The words of the last failure, kept while later calls fail in turn.
  char failure_words[256];
};

// One rewrite of the locked event file, journaled beside it where a
// journal is needed and can be named. What goes wrong, and a rewrite that
// goes without a journal, are told on the error stream, naming the file.
class rewrite_transaction {
 public:
  rewrite_transaction(file_system& files, locked_file& event, rewrite_state& state);

  // Acts on what stands at the journal's name: a complete journal written
  // for this file puts its saved bytes back, syncs the file and is
  // retired; a journal of this program that undoes nothing (retired, cut
  // short, empty) is removed, and where it cannot be, written over later;
  // one of an unknown version is left, and the run must stop; anything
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

  // Makes ready to change the file as plan says. A rewrite that would
  // write at or past the file-size limit does not begin. One that keeps
  // the file's length and is one write that storage makes whole goes as
  // it is; any other first journals what it changes (all of the file where
  // the rest moves, else the entries and what the cut drops). No room for
  // the journal, or something else at its name, stops the run before any
  // byte changes. It goes on without a journal only where none can be
  // named, the folder takes no new file, or the user could make none that
  // later runs trust; it says so, once the bytes it overwrites are sure
  // of their room. Returns false where the run must stop, the file as it
  // was.
  bool begin(const rewrite_plan& plan);

  // Ends a rewrite whose file is on storage: the journal, if any, is
  // retired, synced and removed. Returns false when it could not be
  // retired, which leaves it for the next run to undo the rewrite.
  bool commit();

  // Ends a rewrite that failed after it began, having touched the file or
  // not: the file is put back from the journal, if any, and the journal
  // retired; where that fails, the journal stays for the next run. Tells
  // what the file is now.
  void roll_back(bool touched);

 private:
  // Retires the open journal and removes it, closing it; returns false
  // when it could not be retired, which leaves it, closed.
  bool retire();
  // Removes the open journal, which undoes nothing, closing it; where it
  // stays, the name is kept for this run's journal.
  void abandon();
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

  file_system& files_;
  locked_file& event_;
  rewrite_state& state_;
  const char* path_;  // the journal's name; nullptr where there can be none
  const char* name_;  // the event file's name within its folder
  const char* shown_; // the event file's name as its user gave it
  disk_file* journal_ = nullptr;
  journal_header header_{};
  journal_name_state held_ = NAME_FREE;
  bool unprotected_ = false;  // the rewrite goes without a journal
  bool whole_ = false;        // it is one write that storage makes whole
};

#endif
