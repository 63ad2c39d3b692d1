// An event file held in memory, whose every call can be made to fail.
#ifndef DAYTURN_TESTS_MEMORY_FILE_H
#define DAYTURN_TESTS_MEMORY_FILE_H

#include <string>
#include <utility>

#include "roller/file_services.h"

class memory_file final : public file_services {
 public:
  enum operation { OPEN, READ, WRITE, RESERVE, TRUNCATE, SYNC, CLOSE, OPERATION_COUNT };

  explicit memory_file(std::string content) : bytes(std::move(content)) {}

  // Makes call number call (counted from 1) of op fail.
  void fail(operation op, int call) { fail_call_[op] = call; }
  // Returns how many times op was called.
  int calls(operation op) const { return calls_[op]; }

  bool open(const char* path) override;
  long long size() override;
  long long read_at(void* data, std::size_t length, long long offset) override;
  bool write_at(const void* data, std::size_t length, long long offset) override;
  bool reserve(long long old_size, long long new_size) override;
  bool truncate(long long size) override;
  bool sync() override;
  bool close() override;

  std::string bytes;
  bool is_open = false;

 private:
  // Counts a call of op; returns true when it is the one to fail.
  bool fails(operation op) { return ++calls_[op] == fail_call_[op]; }

  int fail_call_[OPERATION_COUNT] = {};
  int calls_[OPERATION_COUNT] = {};
};

#endif
