#include "memory_file.h"

#include <algorithm>
#include <cstring>

bool memory_file::open(const char*) {
  if (fails(OPEN)) return false;
  is_open = true;
  return true;
}

long long memory_file::size() { return static_cast<long long>(bytes.size()); }

long long memory_file::read_at(void* data, std::size_t length, long long offset) {
  if (fails(READ)) return -1;
  std::size_t at = static_cast<std::size_t>(offset);
  if (at >= bytes.size()) return 0;
  std::size_t count = std::min(length, bytes.size() - at);
  std::memcpy(data, bytes.data() + at, count);
  return static_cast<long long>(count);
}

bool memory_file::write_at(const void* data, std::size_t length, long long offset) {
  if (fails(WRITE)) return false;
  std::size_t at = static_cast<std::size_t>(offset);
  if (bytes.size() < at + length) bytes.resize(at + length, '\0');
  std::memcpy(bytes.data() + at, data, length);
  return true;
}

bool memory_file::reserve(long long old_size, long long new_size) {
  if (fails(RESERVE) || old_size != size()) return false;
  bytes.resize(static_cast<std::size_t>(new_size), '\0');
  return true;
}

bool memory_file::truncate(long long size) {
  if (fails(TRUNCATE)) return false;
  bytes.resize(static_cast<std::size_t>(size), '\0');
  return true;
}

bool memory_file::sync() { return !fails(SYNC); }

bool memory_file::close() {
  is_open = false;
  return !fails(CLOSE);
}
