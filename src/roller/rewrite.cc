#include "roller/rewrite.h"

#include "roller/file_copy.h"

namespace {

// The journal's name for the run's event file. Static for its size.
char journal_name[FULL_NAME_SIZE];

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

// Returns true when a journal that could not be made for why leaves the
// rewrite to go on without one: the folder takes no new file, or has no
// room for it. Anything else stops the run.
bool unprotected(failure_kind why) { return why == FAILURE_REFUSED || why == FAILURE_NO_ROOM; }

}  // namespace

bool read_event_head(disk_file& file, event_head& head) {
  file_offset size = file.size();
  if (size < 0) return false;
  std::size_t wanted = size < static_cast<file_offset>(EVENT_HEAD_SIZE)
                           ? static_cast<std::size_t>(size)
                           : EVENT_HEAD_SIZE;
  long got = read_fully(file, head.bytes, wanted, 0);
  if (got < 0) return false;
  if (got < static_cast<long>(wanted)) size = got;
  unsigned char last = 0;
  if (size > got) {
    if (read_fully(file, &last, 1, size - 1) != 1) return false;
  } else if (size > 0) {
    last = head.bytes[size - 1];
  }
  head.file_size = size;
  head.data_size = last == CTRL_Z ? size - 1 : size;
  head.length = head.data_size < got ? static_cast<std::size_t>(head.data_size)
                                     : static_cast<std::size_t>(got);
  return true;
}

rewrite_transaction::rewrite_transaction(file_system& files, locked_file& event)
    : files_(files),
      event_(event),
      path_(journal_path(event.full_name, journal_name, sizeof journal_name) ? journal_name
                                                                             : nullptr),
      name_(name_in_folder(event.full_name)) {}

recovery_result rewrite_transaction::recover() {
  if (path_ == nullptr) return RECOVERY_DONE;
  switch (files_.open_existing(path_, event_, journal_)) {
    case FILE_ABSENT:
    case FILE_UNTRUSTED:
    case FILE_IN_USE:
      journal_ = nullptr;
      return RECOVERY_DONE;
    case FILE_UNREADABLE:
      journal_ = nullptr;
      return RECOVERY_READ_FAILED;
    case FILE_FOUND:
      break;
  }
  journal_header found{};
  switch (judge_journal(*journal_, name_, event_.file->size(), found)) {
    case VERDICT_VALID:
      if (!restore_journal(*journal_, found, *event_.file)) {
        // The journal stays for the next run to try again.
        journal_->close();
        journal_ = nullptr;
        return RECOVERY_WRITE_FAILED;
      }
      // Left behind, the journal would undo this run's own rewrite.
      return retire() ? RECOVERY_DONE : RECOVERY_WRITE_FAILED;
    case VERDICT_DAMAGED:
    case VERDICT_DEAD:
      // It undoes nothing: the file was never touched under it. One that
      // cannot be removed does no harm, and the rewrite goes on without a
      // journal of its own.
      abandon();
      return RECOVERY_DONE;
    case VERDICT_UNKNOWN:
    case VERDICT_READ_FAILED:
      journal_->close();
      journal_ = nullptr;
      return RECOVERY_READ_FAILED;
    case VERDICT_FOREIGN:
    case VERDICT_NOT_A_JOURNAL:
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
  if (written_end > files_.size_limit()) return false;
  // A rewrite that keeps the file's length (the entries keep theirs and no
  // final Ctrl-Z is dropped) and fits what storage writes whole is one
  // write that lands whole or not at all. Any other could be cut between
  // its steps or its sectors.
  if (!moves && new_size(plan) == size && plan.entries_size <= files_.storage().whole_write)
    return true;
  // Without a name for the journal, the rewrite goes on without one.
  if (path_ == nullptr || !journal_can_hold(name_, size)) return true;
  journal_ = files_.create_new(path_, event_);
  if (journal_ == nullptr) return unprotected(files_.last_failure());
  const journal_ranges ranges =
      moves ? journal_ranges{size, size}
            : journal_ranges{static_cast<file_offset>(plan.entries_size), new_size(plan)};
  unsigned char nonce[JOURNAL_NONCE_SIZE];
  files_.fill_random(nonce, sizeof nonce);
  const journal_write_result written =
      write_journal(*journal_, *event_.file, name_, ranges, nonce, header_);
  if (written == JOURNAL_WRITTEN && files_.sync_folder(path_)) return true;
  // A journal that stays behind, complete, would undo the rewrite later.
  // Where it could not be written for want of room the rewrite goes on
  // without one; for any other failure the run stops.
  const failure_kind why = written == JOURNAL_WRITE_FAILED ? files_.last_failure() : FAILURE_OTHER;
  return abandon() && why == FAILURE_NO_ROOM;
}

bool rewrite_transaction::commit() { return journal_ == nullptr || retire(); }

void rewrite_transaction::roll_back() {
  if (journal_ == nullptr) return;
  // Put the file back now rather than leave it to the next run; where
  // that fails, the journal stays for the next run to do it.
  if (restore_journal(*journal_, header_, *event_.file)) {
    retire();
    return;
  }
  journal_->close();
  journal_ = nullptr;
}

bool rewrite_transaction::retire() {
  disk_file& journal = *journal_;
  journal_ = nullptr;
  // A journal that may still be complete stays: removed, it could come
  // back after a power loss all the same, where removals are not synced.
  if (!zero_journal(journal)) {
    journal.close();
    return false;
  }
  files_.remove(journal, path_);
  return true;
}

bool rewrite_transaction::abandon() {
  disk_file& journal = *journal_;
  journal_ = nullptr;
  return files_.remove(journal, path_);
}

bool rewrite_event_file(rewrite_transaction& transaction, disk_file& file,
                        const rewrite_plan& plan) {
  if (!transaction.begin(plan)) return false;
  const file_offset old_start = plan.rest_at;
  const file_offset new_start = static_cast<file_offset>(plan.entries_size);
  const file_offset size = new_size(plan);
  const bool rewritten =
      (size <= plan.file_size || file.reserve(size)) &&
      (!moves_rest(plan) || move_bytes(file, old_start, new_start, plan.rest_end - old_start)) &&
      file.write_at(plan.entries, plan.entries_size, 0) &&
      (size >= plan.file_size || file.truncate(size)) && file.sync();
  if (!rewritten) {
    transaction.roll_back();
    return false;
  }
  // Left behind, the journal would undo the rewrite at the next run.
  return transaction.commit();
}
