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
  static locked_file event;
  disk_file& file = disk.event_file();
  disk_file* journal = disk.create_new("journal", event);
  const file_offset size = static_cast<file_offset>(original.size());
  const unsigned char nonce[JOURNAL_NONCE_SIZE] = {1, 2, 3, 4, 5, 6, 7, 8};
  journal_header header{};
  EXPECT_EQ(write_journal(*journal, file, name, {size, size}, nonce, header), JOURNAL_WRITTEN);
  return disk.journal;
}
