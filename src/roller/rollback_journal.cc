#include "roller/rollback_journal.h"

#include <cstring>
#include <limits>

#include "roller/file_copy.h"

namespace {

// Where the header's fields lie; every number is stored least significant
// byte first. The event file's name follows the header, then the saved
// bytes (the head, then the tail), then the checksum.
constexpr std::size_t VERSION_AT = 8;
constexpr std::size_t NAME_LENGTH_AT = 10;
constexpr std::size_t NONCE_AT = 16;
constexpr std::size_t NONCE_SIZE = 8;
constexpr std::size_t LENGTH_AT = 24;
constexpr std::size_t HEAD_AT = 32;
constexpr std::size_t TAIL_AT = 40;
static_assert(TAIL_AT + 8 <= JOURNAL_HEADER_SIZE, "the fields fit the header");

// No length a journal tells may carry a position past what a file offset
// holds, with the journal's own bytes added.
constexpr std::uint64_t LENGTH_LIMIT =
    static_cast<std::uint64_t>(std::numeric_limits<file_offset>::max() / 2);

// The reflected CRC-32C polynomial.
constexpr std::uint32_t CRC32C = 0x82F63B78u;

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

// Bytes the checksum takes a step, each with a table of its own. A
// platform with little memory builds with one.
#ifndef DAYTURN_CRC_SLICES
#define DAYTURN_CRC_SLICES 8
#endif
constexpr int CRC_SLICES = DAYTURN_CRC_SLICES;
static_assert(CRC_SLICES == 1 || CRC_SLICES == 8, "the checksum takes 1 or 8 bytes a step");

// Returns the checksum's remainder tables, made on first use: table k
// holds the remainder of each byte followed by k zero bytes.
const std::uint32_t (*crc_tables())[256] {
  static std::uint32_t tables[CRC_SLICES][256];
  if (tables[0][1] == 0) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t r = i;
      for (int bit = 0; bit < 8; ++bit) r = r >> 1 ^ (r & 1 ? CRC32C : 0);
      tables[0][i] = r;
    }
    for (int k = 1; k < CRC_SLICES; ++k) {
      for (int i = 0; i < 256; ++i)
        tables[k][i] = tables[k - 1][i] >> 8 ^ tables[0][tables[k - 1][i] & 0xFF];
    }
  }
  return tables;
}

// A journal as its fixed header and name tell it.
struct journal_header {
  unsigned char bytes[JOURNAL_HEADER_SIZE];
  std::size_t name_length;
  file_offset length;  // the event file's original length
  journal_ranges ranges;
  // Where the saved bytes begin, and how many there are.
  file_offset saved_at;
  file_offset saved;
};

// Returns the checksum's seed for header: its nonce.
std::uint32_t seed_of(const journal_header& header) {
  return static_cast<std::uint32_t>(get_number(header.bytes + NONCE_AT, 4));
}

// How a copy between two files ended.
enum copy_result { COPY_DONE, COPY_READ_FAILED, COPY_WRITE_FAILED };

// Copies count bytes of from, at offset at, to to at offset to_at, through
// the copy buffer, adding them to sum when it is not nullptr.
copy_result copy_bytes(disk_file& from, file_offset at, disk_file& to, file_offset to_at,
                       file_offset count, journal_checksum* sum) {
  for (file_offset done = 0; done < count;) {
    std::size_t step = copy_step(count - done);
    if (read_fully(from, copy_buffer, step, at + done) != static_cast<long>(step))
      return COPY_READ_FAILED;
    if (sum != nullptr) sum->add(copy_buffer, step);
    if (!to.write_at(copy_buffer, step, to_at + done)) return COPY_WRITE_FAILED;
    done += static_cast<file_offset>(step);
  }
  return COPY_DONE;
}

// What a file found at the journal's name is to the open event file.
enum journal_verdict {
  VERDICT_VALID,          // complete, and written for this file
  VERDICT_DAMAGED,        // a journal cut short or changed
  VERDICT_DEAD,           // a zeroed header: a journal that undoes nothing
  VERDICT_FOREIGN,        // a journal written for another file
  VERDICT_UNKNOWN,        // a journal of a format this program does not know
  VERDICT_NOT_A_JOURNAL,  // some other file
  VERDICT_READ_FAILED,
};

// Reads and checks the header and name of the open journal against the
// event file called name, names compared as files compares them; files is
// nullptr for a journal this run wrote.
journal_verdict read_header(file_system* files, disk_file& journal, const char* name,
                            journal_header& header) {
  long got = read_fully(journal, header.bytes, sizeof header.bytes, 0);
  if (got < 0) return VERDICT_READ_FAILED;
  const std::size_t count = static_cast<std::size_t>(got);
  // What a power loss leaves of a journal whose name and length reached
  // storage before its bytes: zeros, as a retired journal's header is.
  bool zeros = true;
  for (std::size_t i = 0; i < count; ++i) zeros = zeros && header.bytes[i] == 0;
  if (zeros) return VERDICT_DEAD;
  // A journal cut short may hold only part of its mark.
  if (std::memcmp(header.bytes, JOURNAL_MARK, count < 8 ? count : 8) != 0)
    return VERDICT_NOT_A_JOURNAL;
  if (count < sizeof header.bytes) return VERDICT_DAMAGED;

  // The name is written with the mark in the header's one write, so a
  // journal that names another file is that file's, even while it is
  // still being written.
  header.name_length = static_cast<std::size_t>(get_number(header.bytes + NAME_LENGTH_AT, 2));
  const std::size_t name_length = header.name_length;
  if (name_length == 0 || name_length > JOURNAL_NAME_MAX) return VERDICT_DAMAGED;
  static unsigned char written[JOURNAL_NAME_MAX + 1];
  got = read_fully(journal, written, name_length, JOURNAL_HEADER_SIZE);
  if (got < 0) return VERDICT_READ_FAILED;
  if (got != static_cast<long>(name_length)) return VERDICT_DAMAGED;
  written[name_length] = '\0';
  // Where names match whatever their case, the file may have been renamed
  // to another case since the journal was written.
  const char* written_name = reinterpret_cast<const char*>(written);
  if (files != nullptr ? !files->same_name(written_name, name) : std::strcmp(written_name, name) != 0)
    return VERDICT_FOREIGN;
  if (header.bytes[VERSION_AT] != JOURNAL_VERSION) return VERDICT_UNKNOWN;

  const std::uint64_t length = get_number(header.bytes + LENGTH_AT, 8);
  const std::uint64_t head = get_number(header.bytes + HEAD_AT, 8);
  const std::uint64_t tail = get_number(header.bytes + TAIL_AT, 8);
  if (length > LENGTH_LIMIT || head > tail || tail > length) return VERDICT_DAMAGED;
  header.length = static_cast<file_offset>(length);
  header.ranges = {static_cast<file_offset>(head), static_cast<file_offset>(tail)};
  header.saved_at = static_cast<file_offset>(JOURNAL_HEADER_SIZE + name_length);
  header.saved = header.ranges.head + (header.length - header.ranges.tail);
  return VERDICT_VALID;
}

// Returns what the open journal is to the event file called name; header
// gets what a valid one saved.
journal_verdict judge_journal(file_system& files, disk_file& journal, const char* name,
                              journal_header& header) {
  journal_verdict verdict = read_header(&files, journal, name, header);
  if (verdict != VERDICT_VALID) return verdict;
  journal_checksum sum(seed_of(header));
  for (file_offset done = 0, end = header.saved_at + header.saved; done < end;) {
    std::size_t step = copy_step(end - done);
    long read = read_fully(journal, copy_buffer, step, done);
    if (read < 0) return VERDICT_READ_FAILED;
    if (read != static_cast<long>(step)) return VERDICT_DAMAGED;
    sum.add(copy_buffer, step);
    done += static_cast<file_offset>(step);
  }
  // One byte more than the trailer tells a journal that goes on past it.
  unsigned char trailer[JOURNAL_TRAILER_SIZE + 1];
  long read = read_fully(journal, trailer, sizeof trailer, header.saved_at + header.saved);
  if (read < 0) return VERDICT_READ_FAILED;
  if (read != static_cast<long>(JOURNAL_TRAILER_SIZE) ||
      get_number(trailer, JOURNAL_TRAILER_SIZE) != sum.result())
    return VERDICT_DAMAGED;
  return VERDICT_VALID;
}

// Puts back what a valid journal saved.
bool restore(disk_file& journal, const journal_header& header, disk_file& event) {
  const file_offset head = header.ranges.head;
  const file_offset tail = header.ranges.tail;
  return copy_bytes(journal, header.saved_at, event, 0, head, nullptr) == COPY_DONE &&
         copy_bytes(journal, header.saved_at + head, event, tail, header.length - tail,
                    nullptr) == COPY_DONE &&
         event.truncate(header.length) && event.sync();
}

// Gives up a journal being written: closes and removes it. A journal that
// stays behind may be complete, and would undo a rewrite done without it,
// so the run must then stop.
journal_result abandon_journal(file_system& files, disk_file& journal, const char* path,
                               journal_result result) {
  journal.close();
  return files.remove(path) ? result : JOURNAL_FAILED;
}

}  // namespace

bool journal_path(const char* full_name, char* path, std::size_t size) {
  std::size_t length = std::strlen(full_name);
  if (length == 0 || length >= size) return false;
  char last = full_name[length - 1];
  if (last == JOURNAL_NAME_END || last == '/' || last == '\\' || last == ':') return false;
  std::memcpy(path, full_name, length + 1);
  path[length - 1] = JOURNAL_NAME_END;
  return true;
}

const char* name_in_folder(const char* full_name) {
  const char* name = full_name;
  for (const char* c = full_name; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\' || *c == ':') name = c + 1;
  }
  return name;
}

void journal_checksum::add(const unsigned char* data, std::size_t length) {
  const std::uint32_t(*t)[256] = crc_tables();
  std::uint32_t r = value;
  if constexpr (CRC_SLICES == 8) {
    for (; length >= 8; data += 8, length -= 8) {
      r ^= static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
           static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
      r = t[7][r & 0xFF] ^ t[6][r >> 8 & 0xFF] ^ t[5][r >> 16 & 0xFF] ^ t[4][r >> 24] ^
          t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    }
  }
  for (; length > 0; ++data, --length) r = r >> 8 ^ t[0][(r ^ *data) & 0xFF];
  value = r;
}

journal_result write_journal(file_system& files, disk_file& event, const char* name,
                             const char* path, journal_ranges ranges, disk_file*& journal) {
  const std::size_t name_length = std::strlen(name);
  const file_offset length = event.size();
  if (name_length == 0 || name_length > JOURNAL_NAME_MAX ||
      static_cast<std::uint64_t>(length) > LENGTH_LIMIT)
    return JOURNAL_NONE;
  disk_file* made = files.create_new(path);
  if (made == nullptr) return JOURNAL_NONE;

  // The header and the name go in one write, so that a journal found with
  // the mark names its file.
  static unsigned char start[JOURNAL_HEADER_SIZE + JOURNAL_NAME_MAX];
  std::memset(start, 0, JOURNAL_HEADER_SIZE);
  std::memcpy(start, JOURNAL_MARK, sizeof JOURNAL_MARK);
  start[VERSION_AT] = JOURNAL_VERSION;
  put_number(start + NAME_LENGTH_AT, name_length, 2);
  files.fill_random(start + NONCE_AT, NONCE_SIZE);
  put_number(start + LENGTH_AT, static_cast<std::uint64_t>(length), 8);
  put_number(start + HEAD_AT, static_cast<std::uint64_t>(ranges.head), 8);
  put_number(start + TAIL_AT, static_cast<std::uint64_t>(ranges.tail), 8);
  std::memcpy(start + JOURNAL_HEADER_SIZE, name, name_length);
  const file_offset saved_at = static_cast<file_offset>(JOURNAL_HEADER_SIZE + name_length);
  journal_checksum sum(static_cast<std::uint32_t>(get_number(start + NONCE_AT, 4)));
  sum.add(start, static_cast<std::size_t>(saved_at));
  if (!made->write_at(start, static_cast<std::size_t>(saved_at), 0))
    return abandon_journal(files, *made, path, JOURNAL_NONE);

  copy_result saved = copy_bytes(event, 0, *made, saved_at, ranges.head, &sum);
  if (saved == COPY_DONE)
    saved = copy_bytes(event, ranges.tail, *made, saved_at + ranges.head, length - ranges.tail,
                       &sum);
  // A read of the event file that fails says nothing of the journal: the
  // run stops.
  if (saved != COPY_DONE)
    return abandon_journal(files, *made, path,
                           saved == COPY_READ_FAILED ? JOURNAL_FAILED : JOURNAL_NONE);

  unsigned char trailer[JOURNAL_TRAILER_SIZE];
  put_number(trailer, sum.result(), JOURNAL_TRAILER_SIZE);
  const file_offset end = saved_at + ranges.head + (length - ranges.tail);
  if (!made->write_at(trailer, sizeof trailer, end) || !made->sync() || !files.sync_folder(path))
    return abandon_journal(files, *made, path, JOURNAL_NONE);
  journal = made;
  return JOURNAL_WRITTEN;
}

bool restore_from_journal(disk_file& journal, const char* name, disk_file& event) {
  // The journal was written by this run: it needs no second check.
  journal_header header{};
  return read_header(nullptr, journal, name, header) == VERDICT_VALID &&
         restore(journal, header, event);
}

bool retire_journal(file_system& files, disk_file& journal, const char* path) {
  static unsigned char zeros[JOURNAL_HEADER_SIZE];
  bool zeroed = journal.write_at(zeros, sizeof zeros, 0) && journal.sync();
  journal.close();
  // A journal that may still be complete stays: removed, it could come
  // back after a power loss all the same, where removals are not synced.
  if (zeroed) files.remove(path);
  return zeroed;
}

recovery_result recover_journal(file_system& files, disk_file& event, const char* name,
                                const char* path) {
  disk_file* journal = nullptr;
  switch (files.open_existing(path, journal)) {
    case FILE_ABSENT:
    case FILE_UNTRUSTED:
      return RECOVERY_DONE;
    case FILE_UNREADABLE:
      return RECOVERY_READ_FAILED;
    case FILE_FOUND:
      break;
  }
  journal_header header{};
  switch (judge_journal(files, *journal, name, header)) {
    case VERDICT_VALID:
      if (!restore(*journal, header, event)) {
        // The journal stays for the next run to try again.
        journal->close();
        return RECOVERY_WRITE_FAILED;
      }
      // Left behind, the journal would undo this run's own rewrite.
      return retire_journal(files, *journal, path) ? RECOVERY_DONE : RECOVERY_WRITE_FAILED;
    case VERDICT_DAMAGED:
    case VERDICT_DEAD:
      // It undoes nothing: the file was never touched under it. One that
      // cannot be removed does no harm, and the rewrite goes on without a
      // journal of its own.
      journal->close();
      files.remove(path);
      return RECOVERY_DONE;
    case VERDICT_UNKNOWN:
    case VERDICT_READ_FAILED:
      journal->close();
      return RECOVERY_READ_FAILED;
    case VERDICT_FOREIGN:
    case VERDICT_NOT_A_JOURNAL:
      break;
  }
  journal->close();
  return RECOVERY_DONE;
}
