#include "roller/rollback_journal.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "roller/crc32c.h"
#include "roller/file_copy.h"

namespace {

// No length a journal tells may carry a position past what a file offset
// holds, with the journal's own bytes added.
constexpr std::uint64_t LENGTH_LIMIT =
    static_cast<std::uint64_t>(std::numeric_limits<file_offset>::max() / 2);

// Stores value in bytes bytes at at.
void put_number(unsigned char* at, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Returns the number stored in bytes bytes at at.
std::uint64_t get_number(const unsigned char* at, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes; i > 0; --i) value = value << 8 | at[i - 1];
  return value;
}

// Returns the checksum's seed in a journal's header: its nonce's start.
std::uint32_t seed_of(const unsigned char* header) {
  return static_cast<std::uint32_t>(get_number(header + JOURNAL_NONCE_AT, JOURNAL_SEED_SIZE));
}

// Returns how many bytes a journal of header saves.
file_offset saved_bytes(const journal_header& header) {
  return header.ranges.head + (header.length - header.ranges.tail);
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

// The bytes at the end of a journal that no byte of the event file fills
// in place: the checksum, and a final Ctrl-Z saved after the entries.
constexpr file_offset JOURNAL_FREE_END = JOURNAL_TRAILER_SIZE + 1;

// Returns true when the open journal, whose first bytes are zeros, holds
// only what a power loss can leave of a journal of event, called name,
// whose first sector never reached storage though later ones did: zeros,
// and the name's and the event file's own bytes at their places in a
// journal, but for its last bytes. The event file is as it was then: its
// rewrite begins only once the journal is on storage. False, with failed
// set, when a file cannot be read.
bool unlanded_journal(disk_file& journal, disk_file& event, const char* name, bool& failed) {
  const file_offset name_length = static_cast<file_offset>(std::strlen(name));
  const file_offset saved_at = static_cast<file_offset>(JOURNAL_HEADER_SIZE) + name_length;
  const file_offset size = journal.size();
  if (size > saved_at + event.size() + JOURNAL_FREE_END) return false;
  const file_offset end = size > JOURNAL_FREE_END ? size - JOURNAL_FREE_END : 0;
  // Half the copy buffer for the journal's bytes, half for the file's.
  unsigned char* const found = copy_buffer;
  unsigned char* const own = copy_buffer + COPY_BUFFER_SIZE / 2;
  for (file_offset done = 0; done < end;) {
    const std::size_t step = copy_step(2 * (end - done)) / 2;
    if (read_fully(journal, found, step, done) != static_cast<long>(step)) return !(failed = true);
    // What should lie there: the header's zeros, the name, the file.
    for (std::size_t i = 0; i < step;) {
      const file_offset at = done + static_cast<file_offset>(i);
      std::size_t run = step - i;
      if (at < static_cast<file_offset>(JOURNAL_HEADER_SIZE)) {
        own[i] = 0;
        run = 1;
      } else if (at < saved_at) {
        own[i] = static_cast<unsigned char>(name[at - static_cast<file_offset>(JOURNAL_HEADER_SIZE)]);
        run = 1;
      } else {
        const long read = read_fully(event, own + i, run, at - saved_at);
        if (read != static_cast<long>(run)) return !(failed = true);
      }
      i += run;
    }
    for (std::size_t i = 0; i < step; ++i) {
      if (found[i] != 0 && found[i] != own[i]) return false;
    }
    done += static_cast<file_offset>(step);
  }
  return true;
}

// Writes what no run of this version writes into found's oddity, and
// returns VERDICT_IMPOSSIBLE.
journal_verdict impossible(journal_finding& found, const char* what, int value) {
  std::snprintf(found.oddity, sizeof found.oddity, what, value);
  return VERDICT_IMPOSSIBLE;
}

// Reads and checks the header and name of the open journal against the
// event file called name, now of size bytes, into found.
journal_verdict read_header(disk_file& journal, const char* name, disk_file& event,
                            unsigned char (&bytes)[JOURNAL_HEADER_SIZE], journal_finding& found) {
  const file_offset size = event.size();
  found.name[0] = '\0';
  found.oddity[0] = '\0';
  found.marked = false;
  long got = read_fully(journal, bytes, sizeof bytes, 0);
  if (got < 0) return VERDICT_READ_FAILED;
  const std::size_t count = static_cast<std::size_t>(got);
  // What a power loss leaves of a journal whose name and length reached
  // storage before its first sector: nothing, zeros, or zeros and the
  // file's bytes where the journal saves them.
  bool zeros = true;
  for (std::size_t i = 0; i < count; ++i) zeros = zeros && bytes[i] == 0;
  if (zeros) {
    bool failed = false;
    const bool dead = unlanded_journal(journal, event, name, failed);
    if (failed) return VERDICT_READ_FAILED;
    return dead ? VERDICT_DEAD : VERDICT_NOT_A_JOURNAL;
  }
  // The header goes to storage in one write that it makes whole: anything
  // shorter, or without the mark, is no run's.
  if (count < sizeof bytes || std::memcmp(bytes, JOURNAL_MARK, sizeof JOURNAL_MARK) != 0)
    return VERDICT_NOT_A_JOURNAL;
  found.marked = true;
  // The version first: every other byte of the header is the version's own.
  if (bytes[JOURNAL_VERSION_AT] != JOURNAL_VERSION) return VERDICT_UNKNOWN;
  if (bytes[JOURNAL_STATE_AT] == JOURNAL_RETIRED) return VERDICT_DEAD;
  if (bytes[JOURNAL_STATE_AT] != JOURNAL_LIVE)
    return impossible(found, "a state of %d", bytes[JOURNAL_STATE_AT]);

  // The name is written with the mark in the header's one write, so a
  // journal that names another file is that file's, even while it is
  // still being written.
  const std::size_t name_length = static_cast<std::size_t>(
      get_number(bytes + JOURNAL_NAME_LENGTH_AT, JOURNAL_NAME_LENGTH_SIZE));
  if (name_length == 0 || name_length > JOURNAL_NAME_MAX)
    return impossible(found, "a name length of %d", static_cast<int>(name_length));
  got = read_fully(journal, reinterpret_cast<unsigned char*>(found.name), name_length,
                   JOURNAL_HEADER_SIZE);
  if (got < 0) return VERDICT_READ_FAILED;
  if (got != static_cast<long>(name_length)) {
    found.name[0] = '\0';
    return impossible(found, "a name cut short after %d bytes", static_cast<int>(got));
  }
  found.name[name_length] = '\0';
  // No file's name holds a NUL byte: compared as text, such a name would
  // pass for the one it begins with.
  const std::size_t text_length = std::strlen(found.name);
  if (text_length != name_length) {
    found.name[0] = '\0';
    return impossible(found, "a NUL byte at %d of its name", static_cast<int>(text_length));
  }
  if (std::strcmp(found.name, name) != 0) return VERDICT_FOREIGN;

  const std::uint64_t length = get_number(bytes + JOURNAL_LENGTH_AT, JOURNAL_OFFSET_SIZE);
  const std::uint64_t head = get_number(bytes + JOURNAL_HEAD_AT, JOURNAL_OFFSET_SIZE);
  const std::uint64_t tail = get_number(bytes + JOURNAL_TAIL_AT, JOURNAL_OFFSET_SIZE);
  if (length > LENGTH_LIMIT || head > tail || tail > length) return VERDICT_DAMAGED;
  // What lies between head and tail was not saved: the journal relies on
  // the file still holding it, which a file that ends before tail does not.
  if (head < tail && tail > static_cast<std::uint64_t>(size)) return VERDICT_DAMAGED;
  found.header.length = static_cast<file_offset>(length);
  found.header.ranges = {static_cast<file_offset>(head), static_cast<file_offset>(tail)};
  found.header.saved_at = static_cast<file_offset>(JOURNAL_HEADER_SIZE + name_length);
  return VERDICT_VALID;
}

}  // namespace

bool journal_path(const char* full_name, const char* suffix, char* path, std::size_t size) {
  const std::size_t length = std::strlen(full_name);
  const std::size_t added = suffix != nullptr ? std::strlen(suffix) : 0;
  if (length == 0 || length + added >= size) return false;
  const char last = full_name[length - 1];
  if (last == '/' || last == '\\' || last == ':') return false;
  if (suffix == nullptr && last == JOURNAL_NAME_END) return false;
  std::memcpy(path, full_name, length);
  if (suffix != nullptr)
    std::memcpy(path + length, suffix, added + 1);
  else
    path[length - 1] = JOURNAL_NAME_END, path[length] = '\0';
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
  value = crc32c_add(value, data, length);
}

journal_fit journal_fits(const char* name, file_offset length) {
  const std::size_t name_length = std::strlen(name);
  if (name_length == 0 || name_length > JOURNAL_NAME_MAX) return JOURNAL_NAME_TOO_LONG;
  return static_cast<std::uint64_t>(length) <= LENGTH_LIMIT ? JOURNAL_FITS : JOURNAL_FILE_TOO_LONG;
}

file_offset journal_size(const char* name, journal_ranges ranges, file_offset length) {
  return static_cast<file_offset>(JOURNAL_HEADER_SIZE + std::strlen(name) + JOURNAL_TRAILER_SIZE) +
         ranges.head + (length - ranges.tail);
}

journal_write_result write_journal(disk_file& journal, disk_file& event, const char* name,
                                   journal_ranges ranges,
                                   const unsigned char (&nonce)[JOURNAL_NONCE_SIZE],
                                   journal_header& header) {
  const std::size_t name_length = std::strlen(name);
  const file_offset length = event.size();
  // The header and the name go in one write, so that a journal found with
  // the mark names its file. They are put together in the copy buffer,
  // which the saved bytes go through only after that write.
  static_assert(COPY_BUFFER_SIZE >= JOURNAL_HEADER_SIZE + JOURNAL_NAME_MAX,
                "the header and the longest name fit the copy buffer");
  unsigned char* const start = copy_buffer;
  std::memset(start, 0, JOURNAL_HEADER_SIZE);
  std::memcpy(start, JOURNAL_MARK, sizeof JOURNAL_MARK);
  start[JOURNAL_VERSION_AT] = JOURNAL_VERSION;
  put_number(start + JOURNAL_NAME_LENGTH_AT, name_length, JOURNAL_NAME_LENGTH_SIZE);
  std::memcpy(start + JOURNAL_NONCE_AT, nonce, JOURNAL_NONCE_SIZE);
  put_number(start + JOURNAL_LENGTH_AT, static_cast<std::uint64_t>(length), JOURNAL_OFFSET_SIZE);
  put_number(start + JOURNAL_HEAD_AT, static_cast<std::uint64_t>(ranges.head), JOURNAL_OFFSET_SIZE);
  put_number(start + JOURNAL_TAIL_AT, static_cast<std::uint64_t>(ranges.tail), JOURNAL_OFFSET_SIZE);
  std::memcpy(start + JOURNAL_HEADER_SIZE, name, name_length);
  header = {length, ranges, static_cast<file_offset>(JOURNAL_HEADER_SIZE + name_length)};
  journal_checksum sum(seed_of(start));
  sum.add(start, static_cast<std::size_t>(header.saved_at));
  if (!journal.write_at(start, static_cast<std::size_t>(header.saved_at), 0))
    return JOURNAL_WRITE_FAILED;

  copy_result saved = copy_bytes(event, 0, journal, header.saved_at, ranges.head, &sum);
  if (saved == COPY_DONE)
    saved = copy_bytes(event, ranges.tail, journal, header.saved_at + ranges.head,
                       length - ranges.tail, &sum);
  if (saved != COPY_DONE)
    return saved == COPY_READ_FAILED ? JOURNAL_READ_FAILED : JOURNAL_WRITE_FAILED;

  unsigned char trailer[JOURNAL_TRAILER_SIZE];
  put_number(trailer, sum.result(), JOURNAL_TRAILER_SIZE);
  if (!journal.write_at(trailer, sizeof trailer, header.saved_at + saved_bytes(header)) ||
      !journal.sync())
    return JOURNAL_WRITE_FAILED;
  return JOURNAL_WRITTEN;
}

journal_verdict judge_journal(disk_file& journal, const char* name, disk_file& event,
                              journal_finding& found) {
  unsigned char bytes[JOURNAL_HEADER_SIZE];
  journal_verdict verdict = read_header(journal, name, event, bytes, found);
  if (verdict != VERDICT_VALID) return verdict;
  const journal_header& header = found.header;
  journal_checksum sum(seed_of(bytes));
  const file_offset end = header.saved_at + saved_bytes(header);
  for (file_offset done = 0; done < end;) {
    std::size_t step = copy_step(end - done);
    long read = read_fully(journal, copy_buffer, step, done);
    if (read < 0) return VERDICT_READ_FAILED;
    if (read != static_cast<long>(step)) return VERDICT_DAMAGED;
    sum.add(copy_buffer, step);
    done += static_cast<file_offset>(step);
  }
  // One byte more than the trailer tells a journal that goes on past it.
  unsigned char trailer[JOURNAL_TRAILER_SIZE + 1];
  long read = read_fully(journal, trailer, sizeof trailer, end);
  if (read < 0) return VERDICT_READ_FAILED;
  if (read != static_cast<long>(JOURNAL_TRAILER_SIZE) ||
      get_number(trailer, JOURNAL_TRAILER_SIZE) != sum.result())
    return VERDICT_DAMAGED;
  return VERDICT_VALID;
}

bool restore_journal(disk_file& journal, const journal_header& header, disk_file& event) {
  const file_offset head = header.ranges.head;
  const file_offset tail = header.ranges.tail;
  return copy_bytes(journal, header.saved_at, event, 0, head, nullptr) == COPY_DONE &&
         copy_bytes(journal, header.saved_at + head, event, tail, header.length - tail,
                    nullptr) == COPY_DONE &&
         event.truncate(header.length) && event.sync();
}

bool retire_journal(disk_file& journal) {
  // The header's one write, which storage makes whole: the mark and the
  // version stay, the state says retired, and the lengths go.
  unsigned char header[JOURNAL_HEADER_SIZE] = {};
  std::memcpy(header, JOURNAL_MARK, sizeof JOURNAL_MARK);
  header[JOURNAL_VERSION_AT] = JOURNAL_VERSION;
  header[JOURNAL_STATE_AT] = JOURNAL_RETIRED;
  return journal.write_at(header, sizeof header, 0) && journal.sync();
}
