/*
 * Keeps an event file and its journal in strings and answers file calls from them. Calls pass
 * through fails first, which can make a chosen one fail or end the run by an exception before it
 * takes effect. Beside the current contents the disk keeps what was last synced, and the event
 * file's states since then, so that lose_power can choose what survives.
 */
#include "memory_disk.h"

#include <algorithm>
#include <cstring>

memory_disk::memory_disk(std::string content) {
  bytes = std::move(content);
  // The starting content counts as synced, so a power loss before the first sync can bring it
  // back.
  synced_bytes = bytes;
}

// The files belong to the disk they are in: only the state is copied.
memory_disk::memory_disk(const memory_disk& other)
    : memory_disk_state(other),
      unsynced_(other.unsynced_),
      stop_at_(other.stop_at_),
      total_calls_(other.total_calls_) {
  std::copy(std::begin(other.fail_call_), std::end(other.fail_call_), fail_call_);
  std::copy(std::begin(other.calls_), std::end(other.calls_), calls_);
}

memory_disk& memory_disk::operator=(const memory_disk& other) {
  memory_disk_state::operator=(other);
  unsynced_ = other.unsynced_;
  stop_at_ = other.stop_at_;
  total_calls_ = other.total_calls_;
  std::copy(std::begin(other.fail_call_), std::end(other.fail_call_), fail_call_);
  std::copy(std::begin(other.calls_), std::end(other.calls_), calls_);
  return *this;
}

bool memory_disk::fails(operation op) {
  // The throw comes before the operation's own count and before the caller changes anything: a
  // stop at call 5 leaves the effects of the first four.
  if (++total_calls_ == stop_at_) throw run_stopped{};
  // Only the call with exactly this number fails: with 2, the second fails and the third goes
  // through.
  return ++calls_[op] == fail_call_[op];
}

void memory_disk::lose_power(int landed) {
  // With three unsynced states, landed 2 picks unsynced_[1], the file after its second change;
  // landed must not exceed their number.
  bytes = landed == 0 ? synced_bytes : unsynced_[static_cast<std::size_t>(landed - 1)];
  unsynced_.clear();
  // The journal's name and its content survive separately: one needs sync_folder, the other the
  // journal's own sync.
  journal_exists = journal_synced_exists;
  journal = synced_journal;
}

memory_disk memory_disk::restarted() const {
  // Models a new process, not a power loss: unsynced bytes stay, while call counts and planned
  // failures are not taken over.
  memory_disk next(bytes);
  next.file_id = file_id;
  next.journal_exists = next.journal_synced_exists = journal_exists;
  next.journal = next.synced_journal = journal_exists ? journal : std::string();
  return next;
}

disk_file& memory_disk::event_file() {
  // Does not go through fails, so tests can use the file without shifting the call numbers.
  event_.open(bytes.size());
  return event_;
}

disk_file* memory_disk::open_locked(const char*) {
  if (fails(OPEN)) return nullptr;
  is_open = true;
  event_.open(bytes.size());
  return &event_;
}

disk_file* memory_disk::create_new(const char* path) {
  journal_name = path;
  // The call is counted even when an existing journal makes it fail.
  if (fails(JOURNAL_CREATE) || journal_exists) return nullptr;
  // The synced flag stays untouched: until sync_folder, a power loss can take the new name away.
  journal_exists = journal_open = true;
  journal.clear();
  journal_file_.open(0);
  return &journal_file_;
}

find_result memory_disk::open_existing(const char* path, disk_file*& found) {
  journal_name = path;
  if (fails(JOURNAL_FIND)) return FILE_UNREADABLE;
  if (!journal_exists) return FILE_ABSENT;
  journal_open = true;
  journal_file_.open(journal.size());
  found = &journal_file_;
  return FILE_FOUND;
}

bool memory_disk::remove(const char* path) {
  journal_name = path;
  if (fails(JOURNAL_REMOVE)) return false;
  // Removal is lasting at once, without a folder sync, and succeeds even when there is no journal.
  journal_exists = journal_synced_exists = false;
  journal.clear();
  synced_journal.clear();
  return true;
}

bool memory_disk::sync_folder(const char*) {
  if (fails(FOLDER_SYNC)) return false;
  journal_synced_exists = journal_exists;
  return true;
}

bool memory_disk::file::identity(file_identity& id) {
  if (disk_.fails(as(IDENTITY, IDENTITY))) return false;
  id.length = std::min(disk_.file_id.size(), FILE_IDENTITY_SIZE);
  std::memcpy(id.bytes, disk_.file_id.data(), id.length);
  return true;
}

long memory_disk::file::read_at(void* data, std::size_t length, file_offset offset) {
  if (disk_.fails(as(READ, JOURNAL_READ))) return -1;
  const std::string& content = bytes();
  std::size_t at = static_cast<std::size_t>(offset);
  if (at >= content.size()) return 0;
  // Near the end the count is short: 8 bytes asked at offset 6 of 10 give 4.
  std::size_t count = std::min(length, content.size() - at);
  std::memcpy(data, content.data() + at, count);
  return static_cast<long>(count);
}

bool memory_disk::file::write_bytes(const void* data, std::size_t length, file_offset offset) {
  // A failed write leaves the content as it was, with no part of it written.
  if (disk_.fails(as(WRITE, JOURNAL_WRITE))) return false;
  std::string& content = bytes();
  std::size_t at = static_cast<std::size_t>(offset);
  // A write past the end fills the gap with zeros, as a file's would.
  if (content.size() < at + length) content.resize(at + length, '\0');
  std::memcpy(content.data() + at, data, length);
  // Only event file changes are recorded as states; a power loss returns the journal to its last
  // sync.
  if (!journal_) disk_.changed();
  return true;
}

bool memory_disk::file::set_length(file_offset size) {
  if (disk_.fails(as(TRUNCATE, TRUNCATE))) return false;
  bytes().resize(static_cast<std::size_t>(size), '\0');
  if (!journal_) disk_.changed();
  return true;
}

bool memory_disk::file::secure_room(file_offset old_size, file_offset new_size) {
  if (disk_.fails(as(RESERVE, RESERVE))) return false;
  // Refuses a caller whose idea of the current length is wrong, before resizing.
  if (old_size != static_cast<file_offset>(bytes().size())) return false;
  bytes().resize(static_cast<std::size_t>(new_size), '\0');
  if (!journal_) disk_.changed();
  return true;
}

bool memory_disk::file::sync() {
  if (disk_.fails(as(SYNC, JOURNAL_SYNC))) return false;
  if (journal_) {
    disk_.synced_journal = disk_.journal;
  } else {
    disk_.synced_bytes = disk_.bytes;
    // The earlier states can no longer come back once the latest is synced.
    disk_.unsynced_.clear();
  }
  return true;
}

bool memory_disk::file::close() {
  (journal_ ? disk_.journal_open : disk_.is_open) = false;
  // The file is already marked closed here, so a failing close leaves it closed too.
  return !disk_.fails(as(CLOSE, JOURNAL_CLOSE));
}
