#include "event_runs.h"

#include <gtest/gtest.h>

#include "roller/rollback_journal.h"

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

std::string rest_bytes(std::size_t size) {
  std::string rest(size, '\0');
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
    record.result = run_dayturn(disk, TEST_TEXTS, 2, argv);
  } catch (const run_stopped&) {
    record.result.status = -1;
  }
  record.reports = testing::internal::GetCapturedStdout();
  return record;
}

std::string complete_journal(const std::string& original, const char* name) {
  memory_disk disk(original);
  disk_file* journal = nullptr;
  const file_offset size = static_cast<file_offset>(original.size());
  EXPECT_EQ(write_journal(disk, disk.event_file(), name, "journal", {size, size}, journal),
            JOURNAL_WRITTEN);
  return disk.journal;
}
