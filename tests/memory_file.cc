/*
 * Holds an event file and its journal as strings and plays file calls on them, beside a second
 * copy of each that stands for storage. Each call that can fail goes through fails, which may
 * throw to stop the run, before any content changes. A change of the event file adds a whole
 * snapshot to unsynced_ until sync empties it; the journal has no snapshots and reaches its stored
 * copy at journal_sync. lose_power goes back to the stored copies, while restarted builds a fresh
 * disk from the live ones.
 */
#include "memory_file.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads from bytes as a file read would.
long long read_from(const std::string& bytes, void* data, std::size_t length,
                    long long offset) {
  std::size_t at = static_cast<std::size_t>(offset);
  // Past the end reads 0 bytes, which also keeps the subtraction below from wrapping. With 10
  // bytes held, asking for 8 at offset 6 gives 4.
  if (at >= bytes.size()) return 0;
  std::size_t count = std::min(length, bytes.size() - at);
  std::memcpy(data, bytes.data() + at, count);
  return static_cast<long long>(count);
}

// Writes into bytes as a file write would, filling any gap with zeros.
void write_into(std::string& bytes, const void* data, std::size_t length,
                long long offset) {
  std::size_t at = static_cast<std::size_t>(offset);
  if (bytes.size() < at + length) bytes.resize(at + length, '\0');
  std::memcpy(bytes.data() + at, data, length);
}

}  // namespace

bool memory_file::fails(operation op) {
  // The count starts at 1, so a stop_at_ of 0 stops nothing. The throw comes before the count of
  // op, so calls leaves out the stopped call.
  if (++total_calls_ == stop_at_) throw run_stopped{};
  return ++calls_[op] == fail_call_[op];
}

void memory_file::lose_power(int landed) {
  // Each snapshot is the whole file, so landed 2 takes unsynced_[1], the content after the second
  // change. landed must not exceed unsynced_changes().
  bytes = landed == 0 ? synced_bytes : unsynced_[static_cast<std::size_t>(landed - 1)];
  unsynced_.clear();
  journal_exists = journal_synced_exists;
  journal = synced_journal;
}

memory_file memory_file::restarted() const {
  memory_file next(bytes);
  next.file_id = file_id;
  next.journal_exists = next.journal_synced_exists = journal_exists;
  next.journal = next.synced_journal = journal_exists ? journal : std::string();
  return next;
}

bool memory_file::open(const char*) {
  if (fails(OPEN)) return false;
  is_open = true;
  return true;
}

long long memory_file::size() { return static_cast<long long>(bytes.size()); }

bool memory_file::identity(file_identity& id) {
  if (fails(IDENTITY)) return false;
  id.length = std::min(file_id.size(), FILE_IDENTITY_SIZE);
  std::memcpy(id.bytes, file_id.data(), id.length);
  return true;
}

long long memory_file::read_at(void* data, std::size_t length, long long offset) {
  if (fails(READ)) return -1;
  return read_from(bytes, data, length, offset);
}

bool memory_file::write_at(const void* data, std::size_t length, long long offset) {
  if (fails(WRITE)) return false;
  write_into(bytes, data, length, offset);
  changed();
  return true;
}

bool memory_file::reserve(long long old_size, long long new_size) {
  // fails comes first so that the call counts even when old_size doesn't match the file's length.
  if (fails(RESERVE) || old_size != size()) return false;
  bytes.resize(static_cast<std::size_t>(new_size), '\0');
  changed();
  return true;
}

bool memory_file::truncate(long long size) {
  if (fails(TRUNCATE)) return false;
  bytes.resize(static_cast<std::size_t>(size), '\0');
  changed();
  return true;
}

bool memory_file::sync() {
  if (fails(SYNC)) return false;
  synced_bytes = bytes;
  unsynced_.clear();
  return true;
}

bool memory_file::close() {
  // Cleared before fails, so a close that fails or stops the run still leaves the file closed.
  is_open = false;
  return !fails(CLOSE);
}

journal_presence memory_file::journal_find(const char* path) {
  journal_name = path;
  if (fails(JOURNAL_FIND)) return JOURNAL_UNKNOWN;
  journal_open = journal_exists;
  return journal_exists ? JOURNAL_PRESENT : JOURNAL_ABSENT;
}

bool memory_file::journal_create(const char* path) {
  journal_name = path;
  if (fails(JOURNAL_CREATE) || journal_exists) return false;
  journal_exists = journal_open = true;
  journal.clear();
  return true;
}

long long memory_file::journal_read(void* data, std::size_t length, long long offset) {
  if (fails(JOURNAL_READ)) return -1;
  return read_from(journal, data, length, offset);
}

bool memory_file::journal_write(const void* data, std::size_t length, long long offset) {
  if (fails(JOURNAL_WRITE)) return false;
  write_into(journal, data, length, offset);
  return true;
}

bool memory_file::journal_sync() {
  if (fails(JOURNAL_SYNC)) return false;
  synced_journal = journal;
  journal_synced_exists = true;
  return true;
}

bool memory_file::journal_close() {
  journal_open = false;
  return !fails(JOURNAL_CLOSE);
}

bool memory_file::journal_remove(const char* path) {
  journal_name = path;
  if (fails(JOURNAL_REMOVE)) return false;
  // The stored copy goes too, so a later lose_power can't bring the journal back.
  journal_exists = journal_synced_exists = false;
  journal.clear();
  synced_journal.clear();
  return true;
}
