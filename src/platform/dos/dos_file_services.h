// The event file and its journal on the DOS file services of int 21h.
#ifndef DAYTURN_PLATFORM_DOS_DOS_FILE_SERVICES_H
#define DAYTURN_PLATFORM_DOS_DOS_FILE_SERVICES_H

#include <cstdint>

#include "roller/file_services.h"

class dos_file_services final : public file_services {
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
  std::uint16_t file_ = 0;
  long long size_ = 0;
  // The file's full name, as DOS gives it: its identity, and its drive.
  char full_name[128] = {};
  std::uint16_t journal_ = 0;
};

#endif
