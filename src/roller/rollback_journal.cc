#include "roller/rollback_journal.h"

#include <cstring>

#include "roller/file_copy.h"

namespace {

// Where the header's fields lie; every number is stored least significant
// byte first.
constexpr std::size_t SIZE_AT = 8;
constexpr std::size_t IDENTITY_LENGTH_AT = 16;
constexpr std::size_t IDENTITY_AT = 18;
static_assert(IDENTITY_AT + FILE_IDENTITY_SIZE <= JOURNAL_HEADER_SIZE,
              "the identity fits the header");
// Where the original bytes begin.
constexpr file_offset HEADER_END = JOURNAL_HEADER_SIZE;

// No original file is this long; a header that says so is damaged.
constexpr std::uint64_t SIZE_LIMIT = 1ull << 60;

constexpr std::uint32_t HASH_PRIME = 0x01000193u;

// Stores value in bytes bytes at at.
void put_number(unsigned char* at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Returns the number stored in bytes bytes at at.
std::uint64_t get_number(const unsigned char* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

// Returns the 32-bit word at at.
std::uint32_t word_at(const unsigned char* at) {
  return static_cast<std::uint32_t>(get_number(at, 4));
}

// Mixes eight bytes into the two lanes.
void mix_block(std::uint32_t (&lanes)[2], const unsigned char* block) {
  lanes[0] = (lanes[0] ^ word_at(block)) * HASH_PRIME;
  lanes[1] = (lanes[1] ^ word_at(block + 4)) * HASH_PRIME;
}

// What a file found at the journal's name is to the open event file.
enum journal_verdict {
  VERDICT_VALID,          // complete, and written for this file
  VERDICT_DAMAGED,        // a journal cut short or changed
  VERDICT_FOREIGN,        // a journal written for another file
  VERDICT_NOT_A_JOURNAL,  // some other file
  VERDICT_READ_FAILED,
};

// Returns what the open journal is to the open event file; original_size
// gets the length a valid one puts back.
journal_verdict judge_journal(disk_file& journal, disk_file& event,
                              file_offset& original_size) {
  unsigned char header[JOURNAL_HEADER_SIZE];
  long got = read_fully(journal, header, sizeof header, 0);
  if (got < 0) return VERDICT_READ_FAILED;
  std::size_t mark_length = got < static_cast<long>(sizeof JOURNAL_MARK)
                                ? static_cast<std::size_t>(got)
                                : sizeof JOURNAL_MARK;
  // A journal cut short may hold only part of its mark, or nothing.
  if (std::memcmp(header, JOURNAL_MARK, mark_length) != 0) return VERDICT_NOT_A_JOURNAL;
  if (got < static_cast<long>(sizeof header)) return VERDICT_DAMAGED;

  file_identity id{};
  if (!event.identity(id)) return VERDICT_READ_FAILED;
  std::size_t id_length = static_cast<std::size_t>(get_number(header + IDENTITY_LENGTH_AT, 2));
  if (id_length > FILE_IDENTITY_SIZE) return VERDICT_DAMAGED;
  // The identity is written with the mark in the header's one write, so a
  // journal that names another file is that file's, even while it is
  // still being written.
  if (id_length != id.length || std::memcmp(header + IDENTITY_AT, id.bytes, id_length) != 0)
    return VERDICT_FOREIGN;

  std::uint64_t size = get_number(header + SIZE_AT, 8);
  if (size >= SIZE_LIMIT) return VERDICT_DAMAGED;
  const file_offset length = static_cast<file_offset>(size);
  journal_checksum sum;
  sum.add(header, sizeof header);
  for (file_offset done = 0; done < length;) {
    std::size_t step = copy_step(length - done);
    long read = read_fully(journal, copy_buffer, step, HEADER_END + done);
    if (read < 0) return VERDICT_READ_FAILED;
    if (read != static_cast<long>(step)) return VERDICT_DAMAGED;
    sum.add(copy_buffer, step);
    done += static_cast<file_offset>(step);
  }
  // One byte more than the trailer tells a journal that goes on past it.
  unsigned char trailer[JOURNAL_TRAILER_SIZE + 1];
  long read = read_fully(journal, trailer, sizeof trailer, HEADER_END + length);
  if (read < 0) return VERDICT_READ_FAILED;
  if (read != static_cast<long>(JOURNAL_TRAILER_SIZE) ||
      get_number(trailer, 8) != sum.value())
    return VERDICT_DAMAGED;
  original_size = length;
  return VERDICT_VALID;
}

// Puts the original bytes and length of a valid journal back into the
// event file and syncs it.
recovery_result restore_file(disk_file& journal, disk_file& event, file_offset length) {
  for (file_offset done = 0; done < length;) {
    std::size_t step = copy_step(length - done);
    if (read_fully(journal, copy_buffer, step, HEADER_END + done) != static_cast<long>(step))
      return RECOVERY_READ_FAILED;
    if (!event.write_at(copy_buffer, step, done)) return RECOVERY_WRITE_FAILED;
    done += static_cast<file_offset>(step);
  }
  if (!event.truncate(length) || !event.sync()) return RECOVERY_WRITE_FAILED;
  return RECOVERY_DONE;
}

// Gives up a journal being written: closes it, when still open, and
// removes it. A journal that stays behind may be complete, and would undo
// a rewrite done without it, so the run must then stop.
journal_result abandon_journal(file_system& files, disk_file* journal, const char* path,
                               journal_result result) {
  if (journal != nullptr) journal->close();
  return files.remove(path) ? result : JOURNAL_FAILED;
}

}  // namespace

bool journal_path(const char* event_path, char* path, std::size_t size) {
  std::size_t length = std::strlen(event_path);
  if (length == 0 || length >= size || event_path[length - 1] == JOURNAL_NAME_END)
    return false;
  std::memcpy(path, event_path, length + 1);
  path[length - 1] = JOURNAL_NAME_END;
  return true;
}

void journal_checksum::add(const unsigned char* data, std::size_t length) {
  while (length > 0) {
    if (pending_length == 0 && length >= sizeof pending) {
      mix_block(lanes, data);
      data += sizeof pending;
      length -= sizeof pending;
      continue;
    }
    pending[pending_length] = *data++;
    --length;
    if (++pending_length == sizeof pending) {
      mix_block(lanes, pending);
      pending_length = 0;
    }
  }
}

std::uint64_t journal_checksum::value() const {
  std::uint32_t last[2] = {lanes[0], lanes[1]};
  // The bytes short of a whole block each count with a mark bit, so that
  // trailing zeros are not lost.
  for (std::size_t i = 0; i < pending_length; ++i)
    last[i % 2] = (last[i % 2] ^ (0x100u | pending[i])) * HASH_PRIME;
  return static_cast<std::uint64_t>(last[1]) << 32 | last[0];
}

journal_result write_journal(file_system& files, disk_file& event, const char* path) {
  file_identity id{};
  if (!event.identity(id) || id.length > FILE_IDENTITY_SIZE) return JOURNAL_NONE;
  disk_file* journal = files.create_new(path);
  if (journal == nullptr) return JOURNAL_NONE;

  const file_offset length = event.size();
  unsigned char header[JOURNAL_HEADER_SIZE] = {};
  std::memcpy(header, JOURNAL_MARK, sizeof JOURNAL_MARK);
  put_number(header + SIZE_AT, static_cast<std::uint64_t>(length), 8);
  put_number(header + IDENTITY_LENGTH_AT, id.length, 2);
  std::memcpy(header + IDENTITY_AT, id.bytes, id.length);
  journal_checksum sum;
  sum.add(header, sizeof header);
  if (!journal->write_at(header, sizeof header, 0))
    return abandon_journal(files, journal, path, JOURNAL_NONE);

  for (file_offset done = 0; done < length;) {
    std::size_t step = copy_step(length - done);
    if (read_fully(event, copy_buffer, step, done) != static_cast<long>(step))
      return abandon_journal(files, journal, path, JOURNAL_FAILED);
    sum.add(copy_buffer, step);
    if (!journal->write_at(copy_buffer, step, HEADER_END + done))
      return abandon_journal(files, journal, path, JOURNAL_NONE);
    done += static_cast<file_offset>(step);
  }
  unsigned char trailer[JOURNAL_TRAILER_SIZE];
  put_number(trailer, sum.value(), 8);
  if (!journal->write_at(trailer, sizeof trailer, HEADER_END + length) || !journal->sync() ||
      !files.sync_folder(path))
    return abandon_journal(files, journal, path, JOURNAL_NONE);
  if (!journal->close()) return abandon_journal(files, nullptr, path, JOURNAL_NONE);
  return JOURNAL_WRITTEN;
}

recovery_result recover_journal(file_system& files, disk_file& event, const char* path) {
  disk_file* journal = nullptr;
  switch (files.open_existing(path, journal)) {
    case FILE_ABSENT:
      return RECOVERY_DONE;
    case FILE_UNREADABLE:
      return RECOVERY_READ_FAILED;
    case FILE_FOUND:
      break;
  }
  file_offset length = 0;
  journal_verdict verdict = judge_journal(*journal, event, length);
  recovery_result result = RECOVERY_DONE;
  if (verdict == VERDICT_VALID) result = restore_file(*journal, event, length);
  if (verdict == VERDICT_READ_FAILED) result = RECOVERY_READ_FAILED;
  journal->close();
  if (result != RECOVERY_DONE) return result;
  if (verdict == VERDICT_VALID) {
    // Left behind, the journal would undo this run's own rewrite.
    return files.remove(path) ? RECOVERY_DONE : RECOVERY_WRITE_FAILED;
  }
  // A damaged journal that cannot be removed does no harm: the file was
  // never touched, and a rewrite goes on without a journal of its own.
  if (verdict == VERDICT_DAMAGED) files.remove(path);
  return RECOVERY_DONE;
}
