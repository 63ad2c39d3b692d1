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
// rewrite go without one: the folder takes no new file from this user.
// Anything else, no room above all, stops the run.
bool may_go_without_journal(failure_kind why) { return why == FAILURE_REFUSED; }

// Returns the file's size now, or that of plan's file once done, whichever
// is less: the bytes the rewrite overwrites.
file_offset overwritten(const rewrite_plan& plan) {
  const file_offset written =
      moves_rest(plan) ? new_size(plan) : static_cast<file_offset>(plan.entries_size);
  return written < plan.file_size ? written : plan.file_size;
}

// Returns the ranges of the file that plan's journal saves: all of it where
// the rest moves, else the entries and what the cut drops.
journal_ranges saved_ranges(const rewrite_plan& plan) {
  if (moves_rest(plan)) return {plan.file_size, plan.file_size};
  return {static_cast<file_offset>(plan.entries_size), new_size(plan)};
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
      // The name earlier versions gave every journal; kept in view until
      // version 2.0, so that a journal one of them left is never missed.
      previous_(files.journal_suffix() != nullptr &&
                        journal_path(event.full_name, nullptr, state.previous_name,
                                     sizeof state.previous_name)
                    ? state.previous_name
                    : nullptr),
      name_(name_in_folder(event.full_name)),
      shown_(event.path != nullptr ? event.path : event.full_name) {}

recovery_result rewrite_transaction::recover() {
  if (path_ != nullptr) {
    const recovery_result result = recover_at(path_, false);
    if (result != RECOVERY_DONE) return result;
  }
  return previous_ != nullptr ? recover_at(previous_, true) : RECOVERY_DONE;
}

recovery_result rewrite_transaction::recover_at(const char* path, bool previous) {
  switch (files_.open_existing(path, event_, journal_)) {
    case FILE_ABSENT:
      return RECOVERY_DONE;
    case FILE_NOT_REGULAR:
      // No run leaves anything but a regular file at a journal's name.
      if (!previous) held_ = NAME_NOT_REGULAR;
      return RECOVERY_DONE;
    case FILE_UNTRUSTED:
      // Were it this file's own journal, only it could tell whether the
      // file is a rewrite cut short, and it cannot be relied on.
      std::snprintf(state_.words, sizeof state_.words, JOURNAL_UNTRUSTED_FORM, path,
                    files_.failure_text());
      tell_in_doubt(shown_, state_.words);
      return RECOVERY_IN_DOUBT;
    case FILE_IN_USE:
      tell_in_doubt(path, JOURNAL_IN_USE_TEXT);
      return RECOVERY_READ_FAILED;
    case FILE_UNREADABLE:
      tell(path, keep_failure());
      return RECOVERY_READ_FAILED;
    case FILE_FOUND:
      break;
  }
  const journal_verdict verdict = judge();
  // At the earlier versions' name, a file without the mark is the user's.
  if (previous && verdict != VERDICT_READ_FAILED && !state_.found.marked) {
    leave();
    return RECOVERY_DONE;
  }
  switch (verdict) {
    case VERDICT_VALID:
      return play_back(path);
    case VERDICT_DAMAGED:
    case VERDICT_DEAD:
      // It undoes nothing: the file was never touched under it.
      abandon(path);
      return RECOVERY_DONE;
    case VERDICT_UNKNOWN:
      tell_in_doubt(path, JOURNAL_OTHER_VERSION_TEXT);
      leave();
      return RECOVERY_READ_FAILED;
    case VERDICT_IMPOSSIBLE:
      std::snprintf(state_.words, sizeof state_.words, JOURNAL_IMPOSSIBLE_FORM,
                    state_.found.oddity);
      tell_in_doubt(path, state_.words);
      leave();
      return RECOVERY_IN_DOUBT;
    case VERDICT_READ_FAILED:
      tell(path, keep_failure());
      leave();
      return RECOVERY_READ_FAILED;
    case VERDICT_FOREIGN:
      if (previous) {
        // An earlier version gave one name to the journals of files that
        // differ only in their last character: this one is another's.
        tell_in_doubt(path, EARLIER_FOREIGN_TEXT);
        leave();
        return RECOVERY_IN_DOUBT;
      }
      held_ = NAME_FOREIGN;
      break;
    case VERDICT_NOT_A_JOURNAL:
      held_ = NAME_OTHER_FILE;
      break;
  }
  leave();
  return RECOVERY_DONE;
}

journal_verdict rewrite_transaction::judge() {
  journal_finding& found = state_.found;
  const journal_verdict verdict = judge_journal(*journal_, name_, *event_.file, found);
  if (verdict != VERDICT_FOREIGN) return verdict;
  // The file named in another case, where the folder ignores case, is
  // still this file: the name the journal tells leads to it.
  const std::size_t folder = static_cast<std::size_t>(name_ - event_.full_name);
  if (folder + std::strlen(found.name) >= sizeof state_.named) return verdict;
  std::memcpy(state_.named, event_.full_name, folder);
  std::strcpy(state_.named + folder, found.name);
  if (!files_.names_event(state_.named, event_)) return verdict;
  std::strcpy(state_.own, found.name);
  return judge_journal(*journal_, state_.own, *event_.file, found);
}

recovery_result rewrite_transaction::play_back(const char* path) {
  if (!restore_journal(*journal_, state_.found.header, *event_.file)) {
    tell(shown_, keep_failure(), STAYS_TEXT);
    leave();
    return RECOVERY_WRITE_FAILED;
  }
  played_back_ = true;
  // Left behind, the journal would undo this run's own rewrite.
  if (!retire(path)) {
    tell(path, keep_failure(), PUT_BACK_NOT_RETIRED_TEXT);
    return RECOVERY_WRITE_FAILED;
  }
  tell(shown_, UNDONE_FIRST_TEXT);
  return RECOVERY_DONE;
}

bool rewrite_transaction::begin(const rewrite_plan& plan) {
  const journal_ranges ranges = saved_ranges(plan);
  const char* why = nullptr;
  switch (decide(plan, ranges, why)) {
    case PROTECT_WHOLE_WRITE:
      whole_ = true;
      return true;
    case PROTECT_NONE:
      return go_without(plan, why);
    case PROTECT_STOP:
      return false;
    case PROTECT_JOURNAL:
      break;
  }
  return write_first(plan, ranges);
}

rewrite_protection rewrite_transaction::decide(const rewrite_plan& plan, journal_ranges ranges,
                                               const char*& why) {
  const file_offset size = plan.file_size;
  // Every byte the rewrite writes must lie below the file-size limit, or
  // the rewrite would stop part-way.
  const file_offset written_end =
      moves_rest(plan) ? new_size(plan) : static_cast<file_offset>(plan.entries_size);
  if (written_end > files_.size_limit()) {
    tell(shown_, SIZE_LIMIT_TEXT);
    return PROTECT_STOP;
  }
  // A rewrite that keeps the file's length (the entries keep theirs and no
  // final Ctrl-Z is dropped) and fits what storage writes whole is one
  // write that lands whole or not at all. Any other could be cut between
  // its steps or its sectors. The entries were just read as text, so no
  // hole lies under them, and a write that fails leaves them whole.
  if (!moves_rest(plan) && new_size(plan) == size &&
      plan.entries_size <= files_.storage().whole_write)
    return PROTECT_WHOLE_WRITE;
  if (event_.full_name[0] == '\0') {
    why = NO_FULL_NAME_TEXT;
    return PROTECT_NONE;
  }
  if (path_ == nullptr) {
    why = NO_JOURNAL_NAME_TEXT;
    return PROTECT_NONE;
  }
  switch (journal_fits(name_, size)) {
    case JOURNAL_NAME_TOO_LONG:
      why = NAME_TOO_LONG_FOR_JOURNAL_TEXT;
      return PROTECT_NONE;
    case JOURNAL_FILE_TOO_LONG:
      why = FILE_TOO_LONG_FOR_JOURNAL_TEXT;
      return PROTECT_NONE;
    case JOURNAL_FITS:
      break;
  }
  if (event_.links > 1) {
    // A run through another of its names would look for the journal
    // beside that name, and never find this one.
    std::snprintf(state_.words, sizeof state_.words, LINKS_FORM, static_cast<int>(event_.links));
    tell(shown_, state_.words);
    return PROTECT_STOP;
  }
  if (held_ == NAME_LEFTOVER) return PROTECT_JOURNAL;
  if (held_ != NAME_FREE) {
    tell_held();
    return PROTECT_STOP;
  }
  const file_offset growth = new_size(plan) > size ? new_size(plan) - size : 0;
  if (!files_.room_for(path_, journal_size(name_, ranges, size) + growth)) {
    tell_stopped(NO_ROOM_JOURNAL_TEXT);
    return PROTECT_STOP;
  }
  return PROTECT_JOURNAL;
}

bool rewrite_transaction::write_first(const rewrite_plan& plan, journal_ranges ranges) {
  if (held_ == NAME_LEFTOVER) {
    if (!take_leftover()) return false;
  } else if ((journal_ = files_.create_new(path_, event_)) == nullptr) {
    const failure_kind why = files_.last_failure();
    if (why == FAILURE_NAME_TAKEN) {
      // Something took the name since the run looked: only a leftover
      // that undoes nothing is written over.
      if (!take_leftover()) return false;
    } else if (may_go_without_journal(why)) {
      return go_without(plan, keep_failure());
    } else {
      tell_stopped(why == FAILURE_NO_ROOM ? NO_ROOM_JOURNAL_TEXT : JOURNAL_NOT_MADE_TEXT);
      return false;
    }
  }
  // Undoing a rewrite that changes the file's length cuts the file back,
  // or the rewrite cuts it itself: where the file system takes no cut,
  // neither could be undone.
  if (new_size(plan) != plan.file_size && !journal_->takes_cut()) {
    tell_stopped(NO_CUT_TEXT);
    abandon(path_);
    return false;
  }
  unsigned char nonce[JOURNAL_NONCE_SIZE];
  files_.fill_random(nonce, sizeof nonce);
  switch (write_journal(*journal_, *event_.file, name_, ranges, nonce, header_)) {
    case JOURNAL_WRITTEN:
      // A move can write over holes, which need room the journal cannot
      // give back; the entries alone lie over bytes just read.
      if (files_.sync_folder(path_)) return !moves_rest(plan) || secure(plan);
      tell_stopped(FOLDER_NOT_SYNCED_TEXT);
      break;
    case JOURNAL_READ_FAILED:
      tell_stopped(NOT_READ_FOR_JOURNAL_TEXT);
      break;
    case JOURNAL_WRITE_FAILED:
      tell_stopped(files_.last_failure() == FAILURE_NO_ROOM ? NO_ROOM_JOURNAL_TEXT
                                                          : JOURNAL_NOT_WRITTEN_TEXT);
      break;
  }
  // A journal that stays behind, complete, would undo the rewrite later.
  abandon(path_);
  return false;
}

bool rewrite_transaction::go_without(const rewrite_plan& plan, const char* why) {
  // A shrinking rewrite ends with the cut: where the drive takes none,
  // the file would keep stale bytes at its end.
  if (new_size(plan) < plan.file_size && !event_.file->takes_cut()) {
    tell_stopped(AS_IT_WAS_TEXT);
    return false;
  }
  if (!secure(plan)) return false;
  // Said once the file is rewritten: a rewrite that stops before then says
  // what the file is instead.
  unprotected_ = why;
  return true;
}

bool rewrite_transaction::secure(const rewrite_plan& plan) {
  if (event_.file->secure_overwrite(0, overwritten(plan))) return true;
  tell_stopped(NO_ROOM_SURE_TEXT);
  if (journal_ != nullptr) abandon(path_);
  return false;
}

bool rewrite_transaction::take_leftover() {
  held_ = NAME_FREE;
  switch (files_.open_existing(path_, event_, journal_)) {
    case FILE_ABSENT:
      journal_ = files_.create_new(path_, event_);
      if (journal_ != nullptr) return true;
      break;
    case FILE_FOUND:
      // Only what undoes nothing is written over.
      switch (judge_journal(*journal_, name_, *event_.file, state_.found)) {
        case VERDICT_DAMAGED:
        case VERDICT_DEAD:
          if (journal_->truncate(0) && journal_->sync()) return true;
          break;
        default:
          held_ = NAME_OTHER_FILE;
      }
      leave();
      break;
    default:
      held_ = NAME_OTHER_FILE;
  }
  if (held_ != NAME_FREE) {
    tell_held();
  } else {
    tell(path_, keep_failure(), LEFTOVER_NOT_REUSED_TEXT);
  }
  return false;
}

bool rewrite_transaction::commit() {
  if (unprotected_ != nullptr) tell(shown_, WITHOUT_JOURNAL_TEXT, unprotected_);
  if (journal_ == nullptr || retire(path_)) return true;
  // The retired header may or may not have reached the disk: the next run
  // finds it retired and keeps the rewrite, or finds the journal complete
  // and undoes it.
  tell(path_, keep_failure(), NOT_RETIRED_UNSURE_TEXT);
  return false;
}

void rewrite_transaction::roll_back(bool touched) {
  const char* why = keep_failure();
  if (!touched) {
    tell(shown_, why, AS_IT_WAS_TEXT);
    // A complete journal of an untouched file is retired all the same.
    if (journal_ != nullptr && !retire(path_))
      tell(path_, keep_failure(), NOT_RETIRED_TEXT);
    return;
  }
  if (journal_ == nullptr) {
    tell(shown_, why, unprotected_ ? MAY_BE_DAMAGED_TEXT
                      : whole_     ? WHOLE_TEXT
                                   : AS_IT_WAS_TEXT);
    return;
  }
  // Put the file back now rather than leave it to the next run; where
  // that fails, the journal stays for the next run to do it.
  if (restore_journal(*journal_, header_, *event_.file)) {
    tell(shown_, why, PUT_BACK_TEXT);
    if (!retire(path_)) tell(path_, keep_failure(), NOT_RETIRED_TEXT);
    return;
  }
  tell(shown_, why, STAYS_TEXT);
  leave();
}

bool rewrite_transaction::retire(const char* path) {
  disk_file& journal = *journal_;
  journal_ = nullptr;
  // A journal that may still be complete stays: removed, it could come
  // back after a power loss all the same, where removals are not synced.
  if (!retire_journal(journal)) {
    journal.close();
    return false;
  }
  // Where the folder keeps the name, what stays holds no byte of the
  // file; a journal opened for reading alone keeps its bytes.
  static_cast<void>(journal.truncate(static_cast<file_offset>(JOURNAL_HEADER_SIZE)));
  if (!files_.remove(journal, path) && path == path_) held_ = NAME_LEFTOVER;
  return true;
}

void rewrite_transaction::abandon(const char* path) {
  disk_file& journal = *journal_;
  journal_ = nullptr;
  if (!files_.remove(journal, path) && path == path_) held_ = NAME_LEFTOVER;
}

void rewrite_transaction::leave() {
  journal_->close();
  journal_ = nullptr;
}

const char* rewrite_transaction::keep_failure() {
  std::snprintf(state_.failure_words, sizeof state_.failure_words, "%s", files_.failure_text());
  return state_.failure_words;
}

void rewrite_transaction::tell_stopped(const char* now) { tell(shown_, keep_failure(), now); }

void rewrite_transaction::tell_held() {
  const char* text = nullptr;
  switch (held_) {
    case NAME_NOT_REGULAR:
      text = HELD_NOT_REGULAR_TEXT;
      break;
    case NAME_FOREIGN:
      text = HELD_FOREIGN_TEXT;
      break;
    case NAME_OTHER_FILE:
      text = HELD_OTHER_FILE_TEXT;
      break;
    case NAME_FREE:
    case NAME_LEFTOVER:
      return;  // nothing holds the name
  }
  tell(path_, text);
}

void rewrite_transaction::tell_in_doubt(const char* subject, const char* text) {
  tell(subject, text, played_back_ ? CHANGED_NOTHING_MORE_TEXT : CHANGED_NOTHING_TEXT);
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
