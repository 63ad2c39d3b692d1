/*
 * Builds the texts and journals the tests start from, and runs the program on a memory_disk. Event
 * text is put together line by line, with further bytes appended. A journal comes from
 * write_journal itself, and resealed_journal then edits its fields and closes it with a new
 * checksum.
 */
#include "event_runs.h"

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
  // With a six-character date an entry takes 8 + 7 + 41 = 56 bytes, so twelve take 672.
  for (int i = 0; i < 12; ++i) text += date + "\r\nSHORT\r\n" + std::string(39, 'L') + "\r\n";
  return text + rest;
}

std::string rest_bytes(std::size_t size) {
  std::string rest(size, '\0');
  // The i / 977 term shifts the 26-letter cycle by one every 977 bytes: byte 0 is 'a', byte 977 is
  // 'c' where the plain cycle would give 'b'.
  for (std::size_t i = 0; i < size; ++i) rest[i] = static_cast<char>('a' + (i * 7 + i / 977) % 26);
  return rest;
}

std::string mixed_file(const std::string& original, const std::string& rolled) {
  // Needs rolled to be no longer than original, or substr throws.
  return rolled + original.substr(rolled.size());
}

run_record run_on(memory_disk& disk) {
  const char* argv[] = {"dayturn", "WEEK"};
  testing::internal::CaptureStdout();
  run_record record{};
  try {
    record.result = run_dayturn(disk, TEST_TEXTS, 2, argv);
  } catch (const run_stopped&) {
    record.result.status = -1;
  }
  // Reached after a stop too, because the exception is caught above; a capture left open would
  // break the next CaptureStdout.
  record.reports = testing::internal::GetCapturedStdout();
  return record;
}

std::string complete_journal(const std::string& original, const char* name) {
  memory_disk disk(original);
  static locked_file event;
  disk_file& file = disk.event_file();
  disk_file* journal = disk.create_new("journal", event);
  const file_offset size = static_cast<file_offset>(original.size());
  // A fixed nonce gives the same journal bytes for the same input.
  const unsigned char nonce[JOURNAL_NONCE_SIZE] = {1, 2, 3, 4, 5, 6, 7, 8};
  journal_header header{};
  EXPECT_EQ(write_journal(*journal, file, name, {size, size}, nonce, header), JOURNAL_WRITTEN);
  return disk.journal;
}

namespace {

// The number stored in bytes bytes at at of text.
std::uint64_t number_in(const std::string& text, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  // Goes from the last byte down, so bytes 08 01 give 0x0108 = 264.
  for (int i = bytes - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
  return value;
}

// Stores value in bytes bytes at at of text.
void put_number(std::string& text, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    text[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

}  // namespace

std::string resealed_journal(const std::string& journal, journal_ranges ranges,
                             const std::string& saved) {
  // The saved bytes start after the header and the name, whose length varies.
  const std::size_t saved_at =
      JOURNAL_HEADER_SIZE +
      static_cast<std::size_t>(number_in(journal, journal_layout::NAME_LENGTH_AT, 2));
  std::string made = journal.substr(0, saved_at);
  put_number(made, journal_layout::HEAD_AT, static_cast<std::uint64_t>(ranges.head), 8);
  put_number(made, journal_layout::TAIL_AT, static_cast<std::uint64_t>(ranges.tail), 8);
  made += saved;
  journal_checksum sum(static_cast<std::uint32_t>(number_in(journal, journal_layout::NONCE_AT, 4)));
  // The sum must come after both ranges and the saved bytes are in place, since it covers them all
  // but not the trailer.
  sum.add(reinterpret_cast<const unsigned char*>(made.data()), made.size());
  std::string trailer(JOURNAL_TRAILER_SIZE, '\0');
  put_number(trailer, 0, sum.result(), static_cast<int>(JOURNAL_TRAILER_SIZE));
  return made + trailer;
}

void expect_no_faults(const std::string& name, const std::vector<std::string>& faults) {
  if (faults.empty()) return;
  std::string text;
  for (const std::string& fault : faults) text += "\n  " + fault;
  ADD_FAILURE() << name << ":" << text;
}
