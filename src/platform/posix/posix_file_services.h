// The event file and its journal on the POSIX file calls.
#ifndef DAYTURN_PLATFORM_POSIX_POSIX_FILE_SERVICES_H
#define DAYTURN_PLATFORM_POSIX_POSIX_FILE_SERVICES_H

#include <sys/types.h>

#include "roller/file_services.h"

class posix_file_services final : public file_services {
 public:
  bool open(const char* path) override;
  long long size() override;
  bool identity(file_identity& id) override;
  long long read_at(void* data, std::size_t length, long long offset) override;
  bool write_at(const void* data, std::size_t length, long long offset) override;
  bool reserve(long long old_size, long long new_size) override;
  bool truncate(long long size) override;
  bool sync() override;
  bool close() override;

  journal_presence journal_find(const char* path) override;
  bool journal_create(const char* path) override;
  long long journal_read(void* data, std::size_t length, long long offset) override;
  bool journal_write(const void* data, std::size_t length, long long offset) override;
  bool journal_sync() override;
  bool journal_close() override;
  bool journal_remove(const char* path) override;

 private:
  int fd_ = -1;
  long long size_ = 0;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  mode_t mode_ = 0;
  int journal_fd_ = -1;
  const char* journal_path_ = nullptr;
};

#endif
