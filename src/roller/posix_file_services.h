// The event file on the POSIX file calls.
#ifndef DAYTURN_ROLLER_POSIX_FILE_SERVICES_H
#define DAYTURN_ROLLER_POSIX_FILE_SERVICES_H

#include "roller/file_services.h"

// Holds one descriptor that open sets and reads, writes and sync work on, so open must succeed
// first.
class posix_file_services final : public file_services {
 public:
  bool open(const char* path) override;
  long long size() override;
  long long read_at(void* data, std::size_t length, long long offset) override;
  bool write_at(const void* data, std::size_t length, long long offset) override;
  bool reserve(long long old_size, long long new_size) override;
  bool truncate(long long size) override;
  bool sync() override;
  bool close() override;

 private:
  int fd_ = -1;
  // The length fstat gave at open; write_at, reserve and truncate leave it unchanged.
  long long size_ = 0;
};

#endif
