/*
 * Makes the event files and journals that tests work with, and runs the program on the in-memory
 * disk. Event files are built from three-line entries of known lengths, with patterned bytes to
 * follow them. Journals come two ways: the program's own writer makes one, or one is laid out byte
 * by byte from chosen fields. A written journal can also be read back into fields, changed in one
 * of them and forged again under a fresh checksum.
 */
#include "support/event_runs.h"

#include <gtest/gtest.h>

#include <cstdint>

std::string entries(int count, const std::string& date, const std::string& end) {
  std::string text;
  for (int i = 0; i < count; ++i) text += date + end + "SHORT" + end + "a long line" + end;
  return text;
}

std::string twelve(const std::string& date, const std::string& end, const std::string& rest) {
  return entries(12, date, end) + rest;
}

std::string full_lines(const std::string& date, const std::string& rest) {
  std::string text;
  for (int i = 0; i < 12; ++i) text += date + "\r\nSHORT\r\n" + std::string(39, 'L') + "\r\n";
  return text + rest;
}

std::string entries_of_size(std::size_t bytes) {
  // Each entry's date, short line and line ends take 17 bytes.
  const std::size_t long_lines = bytes - 12 * 17;
  std::string text;
  for (std::size_t i = 0; i < 12; ++i) {
    // The remainder goes one byte each to the first entries: 301 bytes leave 97 for the long
    // lines, so the first gets 9 and the other eleven 8.
    const std::size_t length = long_lines / 12 + (i < long_lines % 12 ? 1 : 0);
    text += "010190\r\nSHORT\r\n" + std::string(length, 'L') + "\r\n";
  }
  return text;
}

std::string rest_bytes(std::size_t size) {
  std::string rest(size, '\0');
  // The factor 7 alone would repeat every 26 bytes; i / 977 shifts the letters by one more at each
  // 977, so byte 977 is 'c' where it would have been 'b'.
  for (std::size_t i = 0; i < size; ++i) rest[i] = static_cast<char>('a' + (i * 7 + i / 977) % 26);
  return rest;
}

std::string mixed_file(const std::string& original, const std::string& rolled) {
  return rolled + original.substr(rolled.size());
}

run_record run_on(memory_disk& disk) {
  const char* argv[] = {"dayturn", "WEEK"};
  testing::internal::CaptureStdout();
  run_record record{};
  try {
    // A stop arrives as an exception and is caught here, so that the capture begun above is still
    // ended below.
    record.result = run_dayturn(disk, TEST_TEXTS, 2, argv);
  } catch (const run_stopped&) {
    record.result.status = -1;
  }
  record.reports = testing::internal::GetCapturedStdout();
  return record;
}

std::string complete_journal(const std::string& original, const char* name) {
  memory_disk disk(original);
  static locked_file event;
  // This settles the disk and forgets its journals, so it has to come before create_new.
  disk_file& file = disk.event_file();
  disk_file* journal = disk.create_new("journal", event);
  const file_offset size = static_cast<file_offset>(original.size());
  // Read low byte first these are 0x0807060504030201, the nonce a journal_forgery starts with.
  const unsigned char nonce[JOURNAL_NONCE_SIZE] = {1, 2, 3, 4, 5, 6, 7, 8};
  journal_header header{};
  EXPECT_EQ(write_journal(*journal, file, name, {size, size}, nonce, header), JOURNAL_WRITTEN);
  return disk.journal;
}

namespace {

// The number stored in count bytes at at of text.
std::uint64_t number_in(const std::string& text, std::size_t at, std::size_t count) {
  std::uint64_t value = 0;
  // Goes from the last byte down, since the first is the lowest: the hex bytes 34 12 give 0x12,
  // then 0x1234. text.at throws when the field runs past the text.
  for (std::size_t i = count; i > 0; --i)
    value = value << 8 | static_cast<unsigned char>(text.at(at + i - 1));
  return value;
}

// Stores value in count bytes at at of text.
void put_number(std::string& text, std::size_t at, std::uint64_t value, std::size_t count) {
  // Low byte first, the order number_in reads; higher bytes that do not fit are dropped, so
  // 0x12345 in two bytes is stored as 45 23.
  for (std::size_t i = 0; i < count; ++i) text[at + i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

std::string forge_journal(const journal_forgery& f) {
  std::string made(JOURNAL_HEADER_SIZE, '\0');
  made.replace(0, sizeof JOURNAL_MARK, JOURNAL_MARK, sizeof JOURNAL_MARK);
  made[JOURNAL_VERSION_AT] = static_cast<char>(f.version);
  made[JOURNAL_STATE_AT] = static_cast<char>(f.state);
  put_number(made, JOURNAL_NAME_LENGTH_AT,
             f.name_length < 0 ? f.name.size() : static_cast<std::uint64_t>(f.name_length),
             JOURNAL_NAME_LENGTH_SIZE);
  put_number(made, JOURNAL_NONCE_AT, f.nonce, JOURNAL_NONCE_SIZE);
  put_number(made, JOURNAL_LENGTH_AT, f.length, JOURNAL_OFFSET_SIZE);
  put_number(made, JOURNAL_HEAD_AT, f.head, JOURNAL_OFFSET_SIZE);
  put_number(made, JOURNAL_TAIL_AT, f.tail, JOURNAL_OFFSET_SIZE);
  made += f.name + f.saved;
  // The checksum is seeded from the nonce's first bytes and covers header, name and saved bytes,
  // so it is taken only once they are all in place.
  journal_checksum sum(static_cast<std::uint32_t>(number_in(made, JOURNAL_NONCE_AT, JOURNAL_SEED_SIZE)));
  sum.add(reinterpret_cast<const unsigned char*>(made.data()), made.size());
  std::string trailer(JOURNAL_TRAILER_SIZE, '\0');
  put_number(trailer, 0, sum.result(), JOURNAL_TRAILER_SIZE);
  return made + trailer;
}

journal_forgery read_forgery(const std::string& journal) {
  // name_length keeps its -1, so a forgery whose name a test changes gets the new name's own
  // length.
  journal_forgery f;
  const std::size_t name_length =
      static_cast<std::size_t>(number_in(journal, JOURNAL_NAME_LENGTH_AT, JOURNAL_NAME_LENGTH_SIZE));
  f.name = journal.substr(JOURNAL_HEADER_SIZE, name_length);
  f.version = static_cast<unsigned char>(journal.at(JOURNAL_VERSION_AT));
  f.state = static_cast<unsigned char>(journal.at(JOURNAL_STATE_AT));
  f.nonce = number_in(journal, JOURNAL_NONCE_AT, JOURNAL_NONCE_SIZE);
  f.length = number_in(journal, JOURNAL_LENGTH_AT, JOURNAL_OFFSET_SIZE);
  f.head = number_in(journal, JOURNAL_HEAD_AT, JOURNAL_OFFSET_SIZE);
  f.tail = number_in(journal, JOURNAL_TAIL_AT, JOURNAL_OFFSET_SIZE);
  const std::size_t saved_at = JOURNAL_HEADER_SIZE + name_length;
  f.saved = journal.substr(saved_at, journal.size() - JOURNAL_TRAILER_SIZE - saved_at);
  return f;
}

void expect_no_faults(const std::string& name, const std::vector<std::string>& faults) {
  if (faults.empty()) return;
  std::string text;
  for (const std::string& fault : faults) text += "\n  " + fault;
  ADD_FAILURE() << name << ":" << text;
}
