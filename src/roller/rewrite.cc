#include "roller/rewrite.h"

#include <cstdio>
#include <cstring>

#include "roller/diagnostic.h"
#include "roller/file_copy.h"

namespace {

// Moves length bytes of the file from offset from to offset to, through the
// copy buffer, in the direction that never overwrites a byte not yet moved.
bool move_bytes(disk_file& file, file_offset from, file_offset to, file_offset length) {
  for (file_offset done = 0; done < length;) {
    std::size_t step = copy_step(length - done);
    file_offset at = to > from ? length - done - static_cast<file_offset>(step) : done;
    if (read_fully(file, copy_buffer, step, from + at) != static_cast<long>(step))
      return false;
    if (!file.write_at(copy_buffer, step, to + at)) return false;
    done += static_cast<file_offset>(step);
  }
  return true;
}

// Returns the file's size once plan is done.
file_offset new_size(const rewrite_plan& plan) {
  return static_cast<file_offset>(plan.entries_size) + (plan.rest_end - plan.rest_at);
}

// Returns true when plan moves the bytes after the entries.
bool moves_rest(const rewrite_plan& plan) {
  return static_cast<file_offset>(plan.entries_size) != plan.rest_at;
}

// Returns true when a journal that could not be made for why lets the
// rewrite go without one: the folder takes no new file from this user, or
// no name fits. Anything else, no room above all, stops the run.
bool may_go_without_journal(failure_kind why) { return why == FAILURE_REFUSED; }

// Returns the file's size now, or that of plan's file once done, whichever
// is less: the bytes the rewrite overwrites.
file_offset overwritten(const rewrite_plan& plan) {
  const file_offset written =
      moves_rest(plan) ? new_size(plan) : static_cast<file_offset>(plan.entries_size);
  return written < plan.file_size ? written : plan.file_size;
}

}  // namespace

rewrite_transaction::rewrite_transaction(file_system& files, locked_file& event,
                                         rewrite_state& state)
    : files_(files),
      event_(event),
      state_(state),
      path_(journal_path(event.full_name, files.journal_suffix(), state.journal_name,
                         sizeof state.journal_name)
                ? state.journal_name
                : nullptr),
      name_(name_in_folder(event.full_name)),
      shown_(event.path != nullptr ? event.path : event.full_name) {}

recovery_result rewrite_transaction::recover() {
  if (path_ == nullptr) return RECOVERY_DONE;
  switch (files_.open_existing(path_, event_, journal_)) {
    case FILE_ABSENT:
      return RECOVERY_DONE;
    case FILE_NOT_REGULAR:
      held_ = NAME_NOT_REGULAR;
      return RECOVERY_DONE;
    case FILE_UNTRUSTED:
      held_ = NAME_UNTRUSTED;
      return RECOVERY_DONE;
    case FILE_IN_USE:
      tell(path_, "another program holds this journal open; this run changed nothing");
      return RECOVERY_READ_FAILED;
    case FILE_UNREADABLE:
      tell(path_, keep_failure());
      return RECOVERY_READ_FAILED;
    case FILE_FOUND:
      break;
  }
  journal_header found{};
  static journal_name_text written;
  journal_verdict verdict = judge_journal(*journal_, name_, *event_.file, found, written);
  if (verdict == VERDICT_FOREIGN) {
    // The file named in another case, where the folder ignores case, is
    // still this file: the name the journal tells leads to it.
    static char named[FULL_NAME_SIZE];
    const std::size_t folder = static_cast<std::size_t>(name_ - event_.full_name);
    if (folder + std::strlen(written) < sizeof named) {
      std::memcpy(named, event_.full_name, folder);
      std::strcpy(named + folder, written);
      if (files_.names_event(named, event_)) {
        static journal_name_text own;
        std::strcpy(own, written);
        verdict = judge_journal(*journal_, own, *event_.file, found, written);
      }
    }
  }
  switch (verdict) {
    case VERDICT_VALID:
      if (!restore_journal(*journal_, found, *event_.file)) {
        tell(shown_, keep_failure(), "; its journal stays to put it back at the next run");
        // The journal stays for the next run to try again.
        journal_->close();
        journal_ = nullptr;
        return RECOVERY_WRITE_FAILED;
      }
      // Left behind, the journal would undo this run's own rewrite.
      if (retire()) return RECOVERY_DONE;
      tell(path_, keep_failure(), "; this journal of an earlier run cannot be retired");
      return RECOVERY_WRITE_FAILED;
    case VERDICT_DAMAGED:
    case VERDICT_DEAD:
      // It undoes nothing: the file was never touched under it.
      abandon();
      return RECOVERY_DONE;
    case VERDICT_UNKNOWN:
      tell(path_, "a journal of another version of dayturn; this run changed nothing");
      journal_->close();
      journal_ = nullptr;
      return RECOVERY_READ_FAILED;
    case VERDICT_READ_FAILED:
      tell(path_, keep_failure());
      journal_->close();
      journal_ = nullptr;
      return RECOVERY_READ_FAILED;
    case VERDICT_FOREIGN:
      held_ = NAME_FOREIGN;
      break;
    case VERDICT_NOT_A_JOURNAL:
      held_ = NAME_OTHER_FILE;
      break;
  }
  journal_->close();
  journal_ = nullptr;
  return RECOVERY_DONE;
}

bool rewrite_transaction::begin(const rewrite_plan& plan) {
  // Every byte the rewrite writes must lie below the file-size limit, or
  // the rewrite would stop part-way.
  const bool moves = moves_rest(plan);
  const file_offset size = plan.file_size;
  const file_offset written_end = moves ? new_size(plan) : static_cast<file_offset>(plan.entries_size);
  if (written_end > files_.size_limit()) {
    tell(shown_, "the rewrite would pass the file-size limit; the file is as it was");
    return false;
  }
  // A rewrite that keeps the file's length (the entries keep theirs and no
  // final Ctrl-Z is dropped) and fits what storage writes whole is one
  // write that lands whole or not at all. Any other could be cut between
  // its steps or its sectors.
  if (!moves && new_size(plan) == size && plan.entries_size <= files_.storage().whole_write) {
    // The entries were just read as text, so no hole lies under them,
    // and a write that fails leaves them whole.
    whole_ = true;
    return true;
  }
  const char* without = nullptr;  // why the rewrite goes without a journal
  if (path_ == nullptr || !journal_can_hold(name_, size)) {
    without = "its name leaves no room for a journal's";
  } else if (held_ == NAME_LEFTOVER) {
    if (!take_leftover()) return false;
  } else if (held_ != NAME_FREE) {
    tell_held();
    return false;
  } else {
    const journal_ranges ranges =
        moves ? journal_ranges{size, size}
              : journal_ranges{static_cast<file_offset>(plan.entries_size), new_size(plan)};
    const file_offset growth = new_size(plan) > size ? new_size(plan) - size : 0;
    if (!files_.room_for(path_, journal_size(name_, ranges, size) + growth)) {
      tell_stopped("; no room for its journal, the file is as it was");
      return false;
    }
    journal_ = files_.create_new(path_, event_);
    if (journal_ == nullptr) {
      const failure_kind why = files_.last_failure();
      if (why == FAILURE_NAME_TAKEN) {
        // Something took the name since the run looked: only a leftover
        // that undoes nothing is written over.
        if (!take_leftover()) return false;
      } else if (may_go_without_journal(why)) {
        without = keep_failure();
      } else {
        tell_stopped(why == FAILURE_NO_ROOM ? "; no room for its journal, the file is as it was"
                                            : "; its journal cannot be made, the file is as it was");
        return false;
      }
    }
  }
  if (without != nullptr) {
    // A shrinking rewrite ends with the cut: where the drive takes none,
    // the file would keep stale bytes at its end.
    if (new_size(plan) < size && !event_.file->takes_cut()) {
      tell_stopped("; the file is as it was");
      return false;
    }
    if (!secure(plan)) return false;
    unprotected_ = true;
    tell(shown_, "rewritten without a journal: ", without);
    return true;
  }
  // Undoing a rewrite that changes the file's length cuts the file back,
  // or the rewrite cuts it itself: where the file system takes no cut,
  // neither could be undone.
  if (new_size(plan) != size && !journal_->takes_cut()) {
    tell_stopped("; a rewrite that changes its length could not be undone, the file is as it was");
    abandon();
    return false;
  }
  const journal_ranges ranges =
      moves ? journal_ranges{size, size}
            : journal_ranges{static_cast<file_offset>(plan.entries_size), new_size(plan)};
  unsigned char nonce[JOURNAL_NONCE_SIZE];
  files_.fill_random(nonce, sizeof nonce);
  const journal_write_result written =
      write_journal(*journal_, *event_.file, name_, ranges, nonce, header_);
  // A move can write over holes, which need room the journal cannot give
  // back; the entries alone lie over bytes just read.
  if (written == JOURNAL_WRITTEN && files_.sync_folder(path_)) return !moves || secure(plan);
  // A journal that stays behind, complete, would undo the rewrite later.
  const bool no_room = written == JOURNAL_WRITE_FAILED && files_.last_failure() == FAILURE_NO_ROOM;
  tell_stopped(no_room ? "; no room for its journal, the file is as it was"
                       : "; its journal cannot be written, the file is as it was");
  abandon();
  return false;
}

bool rewrite_transaction::secure(const rewrite_plan& plan) {
  if (event_.file->secure_overwrite(0, overwritten(plan))) return true;
  tell_stopped("; no room is sure for the rewrite, the file is as it was");
  if (journal_ != nullptr) abandon();
  return false;
}

bool rewrite_transaction::take_leftover() {
  held_ = NAME_FREE;
  journal_header unused{};
  static journal_name_text written;
  switch (files_.open_existing(path_, event_, journal_)) {
    case FILE_ABSENT:
      journal_ = files_.create_new(path_, event_);
      if (journal_ != nullptr) return true;
      break;
    case FILE_FOUND:
      // Only what undoes nothing is written over.
      switch (judge_journal(*journal_, name_, *event_.file, unused, written)) {
        case VERDICT_DAMAGED:
        case VERDICT_DEAD:
          if (journal_->truncate(0) && journal_->sync()) return true;
          break;
        default:
          held_ = NAME_OTHER_FILE;
      }
      journal_->close();
      journal_ = nullptr;
      break;
    default:
      held_ = NAME_OTHER_FILE;
  }
  if (held_ != NAME_FREE) {
    tell_held();
  } else {
    tell(path_, keep_failure(), "; this leftover journal cannot be written over, the file is as it was");
  }
  return false;
}

bool rewrite_transaction::commit() {
  if (journal_ == nullptr || retire()) return true;
  tell(path_, keep_failure(),
       "; the journal cannot be retired, so the next run undoes this rewrite");
  return false;
}

void rewrite_transaction::roll_back(bool touched) {
  const char* why = keep_failure();
  if (!touched) {
    tell(shown_, why, "; the file is as it was");
    // A complete journal of an untouched file is retired all the same.
    if (journal_ != nullptr && !retire()) tell(path_, keep_failure(), "; the journal cannot be retired");
    return;
  }
  if (journal_ == nullptr) {
    tell(shown_, why, unprotected_ ? "; rewritten without a journal, the file may be damaged"
                      : whole_     ? "; the file holds its old entries or its new, whole"
                                   : "; the file is as it was");
    return;
  }
  // Put the file back now rather than leave it to the next run; where
  // that fails, the journal stays for the next run to do it.
  if (restore_journal(*journal_, header_, *event_.file)) {
    tell(shown_, why, "; the file was put back as it was");
    if (!retire()) tell(path_, keep_failure(), "; the journal cannot be retired");
    return;
  }
  tell(shown_, why, "; its journal stays to put it back at the next run");
  journal_->close();
  journal_ = nullptr;
}

bool rewrite_transaction::retire() {
  disk_file& journal = *journal_;
  journal_ = nullptr;
  // A journal that may still be complete stays: removed, it could come
  // back after a power loss all the same, where removals are not synced.
  if (!retire_journal(journal)) {
    journal.close();
    return false;
  }
  if (!files_.remove(journal, path_)) held_ = NAME_LEFTOVER;
  return true;
}

void rewrite_transaction::abandon() {
  disk_file& journal = *journal_;
  journal_ = nullptr;
  if (!files_.remove(journal, path_)) held_ = NAME_LEFTOVER;
}

const char* rewrite_transaction::keep_failure() {
  std::snprintf(state_.failure_words, sizeof state_.failure_words, "%s", files_.failure_text());
  return state_.failure_words;
}

void rewrite_transaction::tell_stopped(const char* now) { tell(shown_, keep_failure(), now); }

void rewrite_transaction::tell_held() {
  static constexpr const char* holders[] = {
      "", "",
      "not a regular file, it holds the journal's name; the file is as it was",
      "someone else may have written it, and it holds the journal's name; the file is as it was",
      "the journal of a file of another name holds this name; the file is as it was",
      "not a journal of dayturn, it holds the journal's name; the file is as it was",
  };
  tell(path_, holders[held_]);
}

bool rewrite_transaction::rewrite(const rewrite_plan& plan) {
  if (!begin(plan)) return false;
  disk_file& file = *event_.file;
  const file_offset old_start = plan.rest_at;
  const file_offset new_start = static_cast<file_offset>(plan.entries_size);
  const file_offset size = new_size(plan);
  // A reservation that fails gives back what it took: nothing has changed.
  if (size > plan.file_size && !file.reserve(size)) {
    roll_back(false);
    return false;
  }
  const bool rewritten =
      (!moves_rest(plan) || move_bytes(file, old_start, new_start, plan.rest_end - old_start)) &&
      file.write_at(plan.entries, plan.entries_size, 0) &&
      (size >= plan.file_size || file.truncate(size)) && file.sync();
  if (!rewritten) {
    roll_back(true);
    return false;
  }
  // Left behind, the journal would undo the rewrite at the next run.
  return commit();
}
